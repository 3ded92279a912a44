// Depth peek: a compute pass turns the frame's depth into GX Z values; three slots of buffers map them back.
#include "tessera/copies/depth_peek.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <string_view>

#include "tessera/core/logging.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_layout.h"
#include "tessera/gpu/wgpu_refs.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/gpu/window_hooks.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gfx::depth_peek {
namespace {
// Reads a frame's depth back to the CPU without waiting for the GPU. A request is picked up by
// encode_frame_snapshot, which records a compute pass and a buffer copy into a free slot. After
// the submit, after_submit starts mapping that slot, and OnMapped copies the values into the
// latest snapshot and frees the slot. read_latest therefore returns the values of an earlier
// frame. One mutex guards the request, the slots and the latest snapshot, and is not held while a
// map is started or events are processed.
constexpr Module Log{"tessera::gfx::depth_peek"};
constexpr int64_t kSnapshotIntervalNanos = 33'333'333;
constexpr size_t kSlotCount = 3;

// Depth is inverted: 1.0 becomes Z 0 and 0.0 becomes 0xFFFFFF. The final min matters because
// 16777215 + 0.5 can round up to 16777216 in 32-bit floats, one past 24 bits. Invocations beyond
// the logical size return early, since the dispatch is rounded up to whole groups of 8 x 8. The
// Params layout must match ShaderParams.
constexpr const char* kShader = R"(
struct Params {
  dst_size: vec2u,
  src_size: vec2u,
  offset: vec2f,
  scale: vec2f,
};
@group(0) @binding(0) var depth_tex: texture_depth_2d;
@group(0) @binding(1) var<storage, read_write> out_z: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= params.dst_size.x || id.y >= params.dst_size.y) {
    return;
  }
  let center = vec2f(f32(id.x) + 0.5, f32(id.y) + 0.5);
  let source = vec2i(floor(params.offset + center * params.scale));
  let texel = clamp(source, vec2i(0), vec2i(params.src_size) - vec2i(1));
  let depth = textureLoad(depth_tex, texel, 0);
  out_z[id.y * params.dst_size.x + id.x] = min(u32(clamp(1.0 - depth, 0.0, 1.0) * 16777215.0 + 0.5), 0xFFFFFFu);
}
)";

// A slot goes from free to encoded in encode_frame_snapshot, to mapping in after_submit and back
// to free in OnMapped. A reset makes it free from any state.
enum SlotState : uint8_t { kFree = 0, kEncoded = 1, kMapping = 2 };

// The storage buffer takes the shader's output and the readback buffer is the one mapped. byteSize
// is width x height x 4.
struct Slot {
  WGPUBuffer storage = nullptr;
  WGPUBuffer readback = nullptr;
  WGPUBuffer params = nullptr;
  uint32_t width = 0, height = 0;
  uint64_t byteSize = 0;
  uint8_t state = kFree;
  uint64_t generation = 0;  // raised whenever the slot is reset, so older map answers are ignored
};

// Row by row, one value per logical pixel; empty until a first mapping succeeds.
struct Latest {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> values;
};

// The pipeline and its layout are set and used outside the mutex, so initialize and shutdown must
// not run alongside encode_frame_snapshot.
struct State {
  std::mutex mutex;
  bool snapshotRequested = false;
  int64_t nextSnapshotTime = 0;
  uint64_t nextSlot = 0;
  Latest latest;
  std::array<Slot, kSlotCount> slots;
  WGPUBindGroupLayout bindGroupLayout = nullptr;
  WGPUComputePipeline pipeline = nullptr;
};

State& state() {
  static State instance;
  return instance;
}

// Owns a reference to the buffer being mapped.
struct MapContext {
  size_t slot;
  uint64_t generation;
  WGPUBuffer buffer;
};

// A steady clock, so changes to the system time can't stretch or shorten the snapshot interval.
int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ReleaseBuffers(Slot& slot) {
  webgpu::release(slot.storage, wgpuBufferRelease);
  webgpu::release(slot.readback, wgpuBufferRelease);
  webgpu::release(slot.params, wgpuBufferRelease);
}

// Clears everything but the GPU objects; every slot becomes free and its older map answers stale.
void ResetLocked(State& s) {
  s.snapshotRequested = false;
  s.nextSlot = 0;
  // Lifts the wait, so the next request need not sit out the interval of an earlier snapshot.
  s.nextSnapshotTime = 0;
  s.latest = Latest{};
  for (Slot& slot : s.slots) {
    slot.state = kFree;
    ++slot.generation;
  }
}

WGPUBuffer CreateBuffer(const char* label, WGPUBufferUsage usage, uint64_t size) {
  WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  descriptor.usage = usage;
  descriptor.size = size;
  return wgpuDeviceCreateBuffer(webgpu::g_device, &descriptor);
}

// Makes a free slot fit the size; false when its buffers could not all be created.
bool FitSlot(Slot& slot, uint32_t width, uint32_t height, uint64_t byteSize) {
  // All three buffers are checked, so a slot left incomplete by a failed creation is built again
  // on the next try.
  if (slot.storage != nullptr && slot.readback != nullptr && slot.params != nullptr && slot.width == width &&
      slot.height == height && slot.byteSize == byteSize) {
    return true;
  }
  ReleaseBuffers(slot);
  slot.width = width;
  slot.height = height;
  slot.byteSize = byteSize;
  // Sizes from 4 GiB up are refused: 32768 x 32768 pixels of 4 bytes come to exactly 2^32.
  if (byteSize >= (uint64_t{1} << 32)) return false;
  slot.storage = CreateBuffer("Depth Peek Storage Buffer", WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, byteSize);
  slot.readback = CreateBuffer("Depth Peek Readback Buffer", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, byteSize);
  // 32 bytes is the size of ShaderParams, which its header asserts.
  slot.params = CreateBuffer("Depth Peek Params Buffer", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 32);
  return slot.storage != nullptr && slot.readback != nullptr && slot.params != nullptr;
}

std::string_view MapStatusName(WGPUMapAsyncStatus status) {
  return status == WGPUMapAsyncStatus_Error ? "Error" : "";
}

// Takes over the MapContext and its buffer reference, and gives up both on every path.
void OnMapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata, void*) {
  const auto* context = static_cast<const MapContext*>(userdata);
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    Slot& slot = s.slots[context->slot];
    // The state alone isn't enough: a slot may have been reset and be mapping again for a newer
    // snapshot, which only the generation tells apart.
    if (slot.generation != context->generation || slot.state != kMapping) {
      // A slot reset meanwhile: its buffer must not stay mapped.
      if (status == WGPUMapAsyncStatus_Success) wgpuBufferUnmap(context->buffer);
    } else {
      if (status == WGPUMapAsyncStatus_Success) {
        // Widened to 64 bits before multiplying. A 640 x 480 slot has 307200 values, or 1228800
        // bytes.
        const uint64_t count = uint64_t{slot.width} * slot.height;
        const auto* values =
            static_cast<const uint32_t*>(wgpuBufferGetConstMappedRange(context->buffer, 0, count * 4));
        if (values != nullptr) {
          s.latest.width = slot.width;
          s.latest.height = slot.height;
          // The values are copied out because the mapped range ends with the unmap below.
          s.latest.values.assign(values, values + count);
        }
        wgpuBufferUnmap(context->buffer);
      } else if (status != WGPUMapAsyncStatus_CallbackCancelled && status != WGPUMapAsyncStatus_Aborted) {
        Log.warn("Depth Peek readback mapping failed {}: {}", MapStatusName(status), webgpu::ToView(message));
      }
      // Failure frees the slot as well; otherwise three failed maps would leave no slot for
      // further snapshots.
      slot.state = kFree;
    }
  }
  wgpuBufferRelease(context->buffer);
  delete context;
}
}  // namespace

void initialize() {
  State& s = state();
  // Releasing the old objects first lets this be called again, for example with a new device.
  webgpu::release(s.pipeline, wgpuComputePipelineRelease);
  webgpu::release(s.bindGroupLayout, wgpuBindGroupLayoutRelease);
  // The three entries follow the shader's bindings: depth texture, output storage, uniform.
  auto entries = webgpu::layout_entries<3>(WGPUShaderStage_Compute);
  entries[0].texture.sampleType = WGPUTextureSampleType_Depth;
  entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
  entries[1].buffer.type = WGPUBufferBindingType_Storage;
  entries[2].buffer.type = WGPUBufferBindingType_Uniform;
  WGPUBindGroupLayoutDescriptor layout = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
  layout.label = webgpu::Label("Depth Peek Bind Group Layout");
  layout.entryCount = 3;
  layout.entries = entries.data();
  s.bindGroupLayout = wgpuDeviceCreateBindGroupLayout(webgpu::g_device, &layout);

  WGPUShaderModule module = webgpu::create_wgsl_module(kShader, "Depth Peek Pipeline");
  WGPUPipelineLayoutDescriptor pipelineLayout = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
  pipelineLayout.bindGroupLayoutCount = 1;
  pipelineLayout.bindGroupLayouts = &s.bindGroupLayout;
  WGPUPipelineLayout layoutHandle = wgpuDeviceCreatePipelineLayout(webgpu::g_device, &pipelineLayout);
  WGPUComputePipelineDescriptor descriptor = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("Depth Peek Pipeline");
  descriptor.layout = layoutHandle;
  descriptor.compute.module = module;
  descriptor.compute.entryPoint = webgpu::Label("cs_main");
  s.pipeline = wgpuDeviceCreateComputePipeline(webgpu::g_device, &descriptor);
  // The pipeline keeps what it needs of the layout and the module, so these handles can go.
  wgpuPipelineLayoutRelease(layoutHandle);
  wgpuShaderModuleRelease(module);
}

void shutdown() {
  State& s = state();
  // The buffers are moved out under the lock and released after it, so no WebGPU release runs
  // while holding the mutex that OnMapped takes. Maps still pending own a reference to their
  // buffer, and the raised generation makes their answers stale.
  std::array<Slot, kSlotCount> released;
  {
    std::lock_guard lock(s.mutex);
    ResetLocked(s);
    for (size_t i = 0; i < kSlotCount; ++i) {
      std::swap(released[i].storage, s.slots[i].storage);
      std::swap(released[i].readback, s.slots[i].readback);
      std::swap(released[i].params, s.slots[i].params);
      s.slots[i].width = s.slots[i].height = 0;
      s.slots[i].byteSize = 0;
    }
  }
  for (Slot& slot : released) ReleaseBuffers(slot);
  webgpu::release(s.pipeline, wgpuComputePipelineRelease);
  webgpu::release(s.bindGroupLayout, wgpuBindGroupLayoutRelease);
}

// The values are taken at the time of the call, so later changes to the GX state don't affect a
// mapping already captured.
FrameMapping capture_frame_mapping() {
  const auto [width, height] = webgpu::window_hooks().configured_fb_size();
  return FrameMapping{width, height, gx::g_gxState.viewportPolicy};
}

ShaderParams shader_params(const FrameMapping& mapping, uint32_t depthWidth, uint32_t depthHeight) {
  // The default reads one depth texel per logical pixel, from the top left corner. Policy 2 keeps
  // it, and the shader clamps reads beyond the depth texture to its edge.
  ShaderParams params{{mapping.logicalWidth, mapping.logicalHeight}, {depthWidth, depthHeight}, {0, 0}, {1, 1}};
  if (mapping.viewportPolicy == 2) return params;
  // The logical size must not be zero here; encode_frame_snapshot checks that before it calls.
  const float rx = static_cast<float>(depthWidth) / static_cast<float>(mapping.logicalWidth);
  const float ry = static_cast<float>(depthHeight) / static_cast<float>(mapping.logicalHeight);
  // These policies stretch each axis by its own ratio, so no offset is needed.
  if (mapping.viewportPolicy == 1 || mapping.viewportPolicy == 3) {
    params.scale[0] = rx;
    params.scale[1] = ry;
    return params;
  }
  // The other policies keep the aspect ratio and centre the picture. For 640 x 480 on 1920 x 1080
  // the ratios are 3 and 2.25, so the scale is 2.25 and the offset 240 across and 0 down. Logical
  // column 0 then reads texel 241, from 240 + 0.5 x 2.25.
  const float scale = std::min(rx, ry);
  params.scale[0] = params.scale[1] = scale;
  params.offset[0] = (static_cast<float>(depthWidth) - static_cast<float>(mapping.logicalWidth) * scale) * 0.5f;
  params.offset[1] = (static_cast<float>(depthHeight) - static_cast<float>(mapping.logicalHeight) * scale) * 0.5f;
  return params;
}

void encode_frame_snapshot(const WGPUCommandEncoder& encoder, const WGPUTextureView& depthView,
                           WGPUExtent3D depthSize, uint32_t sampleCount, const FrameMapping& mapping) {
  State& s = state();
  const int64_t now = NowNanos();
  {
    std::lock_guard lock(s.mutex);
    // A request that comes too early stays set and is served by the first frame after the
    // interval.
    if (!s.snapshotRequested || now < s.nextSnapshotTime) return;
    // Taking the request also starts the interval, even if a check below then gives up; another
    // snapshot needs a new request.
    s.snapshotRequested = false;
    s.nextSnapshotTime = now + kSnapshotIntervalNanos;
  }
  if (depthView == nullptr || mapping.logicalWidth == 0 || mapping.logicalHeight == 0 || depthSize.width == 0 ||
      depthSize.height == 0) {
    return;
  }
  // The shader binds a single-sample depth texture, which a multisampled view can't fill.
  if (sampleCount > 1) Log.fatal("Depth Peek from multisampled EFB targets is not supported");
  const ShaderParams params = shader_params(mapping, depthSize.width, depthSize.height);

  const uint64_t byteSize = uint64_t{mapping.logicalWidth} * mapping.logicalHeight * 4;
  WGPUBuffer storage = nullptr, readback = nullptr, paramsBuffer = nullptr;
  {
    std::lock_guard lock(s.mutex);
    size_t chosen = kSlotCount;
    // The search starts after the slot used last and wraps: from 2 it tries 2, 0 and 1. A slot
    // whose buffers can't be created is passed over.
    for (size_t k = 0; k < kSlotCount && chosen == kSlotCount; ++k) {
      const size_t index = (s.nextSlot + k) % kSlotCount;
      Slot& slot = s.slots[index];
      if (slot.state != kFree) continue;
      if (FitSlot(slot, mapping.logicalWidth, mapping.logicalHeight, byteSize)) chosen = index;
    }
    // With every slot busy the snapshot is skipped, so rendering never waits for a readback.
    if (chosen == kSlotCount) return;
    s.nextSlot = (chosen + 1) % kSlotCount;
    Slot& slot = s.slots[chosen];
    slot.state = kEncoded;
    // Own references keep the buffers alive through the encoding below, which runs without the
    // lock, even if the slot gives them up meanwhile.
    storage = webgpu::add_ref(slot.storage, wgpuBufferAddRef);
    readback = webgpu::add_ref(slot.readback, wgpuBufferAddRef);
    paramsBuffer = webgpu::add_ref(slot.params, wgpuBufferAddRef);
  }

  // The queue write takes effect before the encoder's later submit. Each slot has its own params
  // buffer, so it can't alter a snapshot still in flight.
  wgpuQueueWriteBuffer(webgpu::g_queue, paramsBuffer, 0, &params, sizeof(params));
  WGPUBindGroupEntry entries[3] = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT};
  entries[0].binding = 0;
  entries[0].textureView = depthView;
  entries[1].binding = 1;
  entries[1].buffer = storage;
  entries[1].size = byteSize;
  entries[2].binding = 2;
  entries[2].buffer = paramsBuffer;
  entries[2].size = sizeof(params);
  WGPUBindGroupDescriptor bindGroupDescriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
  bindGroupDescriptor.label = webgpu::Label("Depth Peek Bind Group");
  bindGroupDescriptor.layout = s.bindGroupLayout;
  bindGroupDescriptor.entryCount = 3;
  bindGroupDescriptor.entries = entries;
  WGPUBindGroup bindGroup = wgpuDeviceCreateBindGroup(webgpu::g_device, &bindGroupDescriptor);
  WGPUComputePassDescriptor passDescriptor = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
  passDescriptor.label = webgpu::Label("Depth Peek Compute Pass");
  WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, &passDescriptor);
  wgpuComputePassEncoderSetPipeline(pass, s.pipeline);
  wgpuComputePassEncoderSetBindGroup(pass, 0, bindGroup, 0, nullptr);
  // Rounds up to whole groups: 640 x 480 takes 80 x 60, and a width of 644 takes 81 groups.
  wgpuComputePassEncoderDispatchWorkgroups(pass, (mapping.logicalWidth + 7) / 8, (mapping.logicalHeight + 7) / 8, 1);
  wgpuComputePassEncoderEnd(pass);
  wgpuComputePassEncoderRelease(pass);
  // A mappable readback buffer can't also be shader storage in WebGPU, hence the second buffer and
  // this copy.
  wgpuCommandEncoderCopyBufferToBuffer(encoder, storage, 0, readback, 0, byteSize);
  wgpuBindGroupRelease(bindGroup);
  wgpuBufferRelease(storage);
  wgpuBufferRelease(readback);
  wgpuBufferRelease(paramsBuffer);
}

// Must follow the submit of the encoder that holds the copy: WebGPU rejects a submit that uses a
// buffer with a map pending.
void after_submit() {
  struct PendingMap {
    size_t slot;
    WGPUBuffer buffer;
    uint64_t size;
    uint64_t generation;
  };
  State& s = state();
  std::array<PendingMap, kSlotCount> pending;
  size_t count = 0;
  {
    std::lock_guard lock(s.mutex);
    for (size_t i = 0; i < kSlotCount; ++i) {
      Slot& slot = s.slots[i];
      if (slot.state != kEncoded) continue;
      slot.state = kMapping;
      // This reference passes to the MapContext and is released in OnMapped.
      pending[count++] = {i, webgpu::add_ref(slot.readback, wgpuBufferAddRef), slot.byteSize, slot.generation};
    }
  }
  // Runs outside the lock because the callback mode lets OnMapped run inside the map call, where
  // it would lock the same mutex again.
  for (size_t i = 0; i < count; ++i) {
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = OnMapped;
    callback.userdata1 = new MapContext{pending[i].slot, pending[i].generation, pending[i].buffer};
    wgpuBufferMapAsync(pending[i].buffer, WGPUMapMode_Read, 0, pending[i].size, callback);
  }
}

// Requests don't add up: several before the next snapshot yield one.
void request_snapshot() {
  std::lock_guard lock(state().mutex);
  state().snapshotRequested = true;
}

bool read_latest(uint16_t x, uint16_t y, uint32_t& z) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (x >= s.latest.width || y >= s.latest.height || s.latest.values.empty()) return false;
  // Rows are stored in order, so in a snapshot 640 wide (3, 2) is index 1283. The mask also limits
  // values given through set_latest to 24 bits.
  z = s.latest.values[size_t{y} * s.latest.width + x] & 0xFFFFFF;
  return true;
}

// OnMapped may run inside this call and replace the latest snapshot. Without an instance nothing
// happens.
void poll() {
  if (webgpu::g_instance != nullptr) wgpuInstanceProcessEvents(webgpu::g_instance);
}

namespace testing {
// The slots keep their buffers, so a later snapshot of the same size can use them again.
void reset() {
  std::lock_guard lock(state().mutex);
  ResetLocked(state());
}

bool snapshot_requested() {
  std::lock_guard lock(state().mutex);
  return state().snapshotRequested;
}

// The vector must hold at least width x height values, because read_latest checks coordinates
// against the size alone.
void set_latest(uint32_t width, uint32_t height, std::vector<uint32_t> values) {
  std::lock_guard lock(state().mutex);
  state().latest = Latest{width, height, std::move(values)};
}
}  // namespace testing
}  // namespace tessera::gfx::depth_peek
