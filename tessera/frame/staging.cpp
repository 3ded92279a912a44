// Staging regions of the mapped staging buffer, their space test and writes, and the staging ring's mapping.
#include "tessera/frame/staging.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "tessera/core/logging.h"
#include "tessera/frame/offscreen.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gfx {
// Each frame's vertex, uniform, index and storage bytes are gathered in one mapped staging buffer
// and copied to four shared GPU buffers. A batch opens on a mapped buffer, pushes and maps advance
// the four cursors, and closing it unmaps the buffer, records the region copies and requests the
// next buffer of the ring. The space test comes before the writes, since the writers do not
// consult the capacity limits. Mapping state sits behind a mutex because its callback may run on
// another thread; the cursors and counters have no lock.
WGPUBuffer g_vertexBuffer = nullptr;
WGPUBuffer g_uniformBuffer = nullptr;
WGPUBuffer g_indexBuffer = nullptr;
WGPUBuffer g_storageBuffer = nullptr;
std::array<WGPUBuffer, kStagingBufferCount> g_stagingBuffers{};
uint64_t currentStagingBuffer = 0;
ByteBuffer g_verts;
ByteBuffer g_uniforms;
ByteBuffer g_indices;
ByteBuffer g_storage;
WGPULimits g_cachedLimits = WGPU_LIMITS_INIT;
RegionBytes g_suspendedEfbBytes{};

StagingCapacityError::~StagingCapacityError() = default;

namespace {
constexpr Module Log{"tessera::gfx"};

// Limits used by the space test alone. The cursors still wrap the full physical regions, so
// lowering a limit makes batches split earlier without moving any region.
RegionBytes g_stagingCapacity = kStagingRegionSizes;
RegionBytes g_stagingHighWater{};
uint64_t g_stagingEpoch = 0;
uint64_t g_stagingSplitCount = 0;

// Shared by the mapping callback and the waiting code. The generation names the latest request or
// invalidation, so a callback carrying an older number can be told apart and ignored.
struct MappingState {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t generation = 0;
  StagingMapState state = StagingMapState::Unmapped;
};
MappingState s_mappingState;

// The order must match StagingRegion and SharedBuffers(), because the batch functions pair cursor,
// region offset and GPU buffer by index alone.
std::array<ByteBuffer*, 4> Cursors() { return {&g_verts, &g_uniforms, &g_indices, &g_storage}; }
std::array<WGPUBuffer*, 4> SharedBuffers() {
  return {&g_vertexBuffer, &g_uniformBuffer, &g_indexBuffer, &g_storageBuffer};
}

uint64_t UniformAlignment() { return g_cachedLimits.minUniformBufferOffsetAlignment; }
uint64_t StorageAlignment() { return g_cachedLimits.minStorageBufferOffsetAlignment; }

[[noreturn]] void ThrowOverflow() { throw StagingCapacityError("Staging allocation size overflow"); }

uint64_t CheckedAdd(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) ThrowOverflow();
  return sum;
}

// n rounded up to a multiple of `alignment` (0: unchanged).
uint64_t RoundUp(uint64_t n, uint64_t alignment) {
  if (alignment == 0 || n % alignment == 0) return n;
  return CheckedAdd(n, alignment - n % alignment);
}

// The start offset is not rounded; it is aligned only because earlier reservations in the region
// were padded to the same alignment. With alignment 256, 48 bytes take 256, of which the last 208
// are zeroed. Empty data takes one whole alignment unit, so its range is still bindable.
Range ReserveAligned(ByteBuffer& buf, uint64_t length, uint64_t alignment, uint8_t** reserved) {
  const uint64_t offset = buf.length;
  const uint64_t size = length == 0 ? alignment : RoundUp(length, alignment);
  *reserved = buf.append_uninitialized(size);
  std::memset(*reserved + length, 0, size - length);
  return Range{static_cast<uint32_t>(offset), static_cast<uint32_t>(size)};
}

// The view is built from buf.data after the reservation, which may have moved an owned buffer. Its
// size includes the padding, so it can exceed the requested length.
std::pair<ByteBuffer, Range> MapInto(ByteBuffer& buf, uint64_t length, uint64_t alignment) {
  const Range range = map(buf, length, alignment);
  return {ByteBuffer(buf.data + range.offset, range.size), range};
}

void OnStagingMapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata, void*) {
  // Takes back the heap copy made by map_staging_buffer, so it is freed on every path, including
  // the early return for a stale callback.
  const std::unique_ptr<uint64_t> generation(static_cast<uint64_t*>(userdata));
  {
    std::lock_guard lock(s_mappingState.mutex);
    if (*generation != s_mappingState.generation || s_mappingState.state != StagingMapState::Pending) return;
    s_mappingState.state =
        status == WGPUMapAsyncStatus_Success ? StagingMapState::Mapped : StagingMapState::Unmapped;
  }
  s_mappingState.changed.notify_all();
  if (status == WGPUMapAsyncStatus_Success) return;
  // These statuses also arise when a buffer is unmapped or released during a request, so they
  // leave the state Unmapped and only warn.
  if (status == WGPUMapAsyncStatus_CallbackCancelled || status == WGPUMapAsyncStatus_Aborted) {
    Log.warn("Buffer mapping {}: {}", webgpu::map_status_name(status), webgpu::ToView(message));
    return;
  }
  Log.fatal("Buffer mapping failed: {} {}", webgpu::map_status_name(status), webgpu::ToView(message));
}

WGPUBuffer CreateBuffer(const std::string& label, WGPUBufferUsage usage, uint64_t size) {
  WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  descriptor.usage = usage;
  descriptor.size = size;
  return wgpuDeviceCreateBuffer(webgpu::g_device, &descriptor);
}

void ReleaseBuffer(WGPUBuffer& buffer) {
  if (buffer != nullptr) wgpuBufferRelease(buffer);
  buffer = nullptr;
}
}  // namespace

// Ranges hold 32-bit offsets, and buffer copies work in whole words. A capacity of 4 GiB therefore
// becomes 0xFFFFFFFC.
uint64_t effective_capacity(uint64_t capacity) { return std::min<uint64_t>(capacity, 0xFFFFFFFF) & ~uint64_t{3}; }

// With an alignment of 256 each 48-byte block carries 208 bytes of padding, so the result is 4096
// + 1536 + 6656 = 12288 bytes.
uint64_t uniform_reserve(uint64_t uniformAlignment) {
  const uint64_t padding = RoundUp(48, uniformAlignment) - 48;
  uint64_t blocks = 0;
  if (__builtin_mul_overflow(padding, 32, &blocks)) ThrowOverflow();
  return CheckedAdd(kUniformBindingSize + 32 * 48, blocks);
}

// Must agree with the size ReserveAligned takes, or the space test would count fewer bytes than a
// push uses.
uint64_t aligned_need(uint64_t n, uint64_t alignment) { return n == 0 ? alignment : RoundUp(n, alignment); }

bool staging_fits(const RegionBytes& capacity, uint64_t uniformAlignment, const RegionBytes& retained,
                  const RegionBytes& used, const RegionBytes& needs) {
  const uint64_t uniformReserve = uniform_reserve(uniformAlignment);
  RegionBytes room{};
  for (size_t r = 0; r < room.size(); ++r) {
    const uint64_t total = effective_capacity(capacity[r]);
    const uint64_t reserve = r == kUniformRegion ? uniformReserve : 0;
    // Tests each region as if the batch held nothing but the retained bytes; failing here means
    // that a new batch would not help. The comparisons run in this order so that no subtraction
    // drops below zero. All regions pass this loop before the next one may return false, so an
    // impossible request throws even when another region is merely full.
    if (total < reserve || retained[r] > total - reserve || needs[r] > total - reserve - retained[r]) {
      throw StagingCapacityError("GPU operation exceeds staging capacity including retained EFB data");
    }
    room[r] = total - reserve;
  }
  for (size_t r = 0; r < room.size(); ++r) {
    if (used[r] > room[r] || needs[r] > room[r] - used[r]) return false;
  }
  return true;
}

Range push(ByteBuffer& buf, const void* data, uint64_t length, uint64_t alignment) {
  uint8_t* reserved = nullptr;
  const Range range = ReserveAligned(buf, length, alignment, &reserved);
  if (length != 0) std::memcpy(reserved, data, length);
  return range;
}

Range map(ByteBuffer& buf, uint64_t length, uint64_t alignment) {
  uint8_t* reserved = nullptr;
  return ReserveAligned(buf, length, alignment, &reserved);
}

bool staging_has_space(const RegionBytes& needs) {
  // The suspended EFB pass's bytes only count while that pass exists.
  const RegionBytes retained = g_suspendedEfbPass ? g_suspendedEfbBytes : RegionBytes{};
  return staging_fits(g_stagingCapacity, UniformAlignment(), retained, staging_usage(), needs);
}

uint64_t staging_uniform_bytes(uint64_t n) { return aligned_need(n, UniformAlignment()); }
uint64_t staging_storage_bytes(uint64_t n) { return aligned_need(n, StorageAlignment()); }

RegionBytes staging_usage() { return {g_verts.length, g_uniforms.length, g_indices.length, g_storage.length}; }
RegionBytes staging_high_water() { return g_stagingHighWater; }
uint64_t staging_epoch() { return g_stagingEpoch; }
uint64_t staging_split_count() { return g_stagingSplitCount; }

void set_staging_capacity_limits_for_testing(const RegionBytes& limits) {
  // Every limit is checked before the assignment below, so a rejected set leaves the old limits
  // and marks in place.
  for (size_t r = 0; r < limits.size(); ++r) {
    if (limits[r] > kStagingRegionSizes[r]) {
      throw StagingCapacityError("Test staging capacity exceeds physical buffer");
    }
  }
  g_stagingCapacity = limits;
  g_stagingHighWater = {};
}

Range push_verts(const void* data, uint64_t length) { return push(g_verts, data, length, 0); }
Range push_indices(const void* data, uint64_t length) { return push(g_indices, data, length, 0); }
Range push_uniform(const void* data, uint64_t length) { return push(g_uniforms, data, length, UniformAlignment()); }
Range push_storage(const void* data, uint64_t length) { return push(g_storage, data, length, StorageAlignment()); }

std::pair<ByteBuffer, Range> map_verts(uint64_t length) { return MapInto(g_verts, length, 4); }
std::pair<ByteBuffer, Range> map_indices(uint64_t length) { return MapInto(g_indices, length, 4); }
std::pair<ByteBuffer, Range> map_uniform(uint64_t length) { return MapInto(g_uniforms, length, UniformAlignment()); }
std::pair<ByteBuffer, Range> map_storage(uint64_t length) { return MapInto(g_storage, length, StorageAlignment()); }

std::pair<ByteBuffer, Range> copy_uniform(Range src) {
  auto copy = map_uniform(src.size);
  // Taken after the reservation: an owned cursor may have moved.
  std::memcpy(copy.first.data, g_uniforms.data + src.offset, src.size);
  return copy;
}

// The mask works because WebGPU requires this limit to be a power of two. With 256, n = 300 gives
// 555 with its low eight bits cleared, which is 512.
uint32_t align_uniform(uint32_t n) {
  const auto alignment = static_cast<uint32_t>(UniformAlignment());
  return (n + alignment - 1) & (0u - alignment);
}

void initialize_staging() {
  // The limits come first because uniform and storage reservations take their alignment from them.
  wgpuDeviceGetLimits(webgpu::g_device, &g_cachedLimits);
  g_vertexBuffer = CreateBuffer("Shared Vertex Buffer", WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                                kStagingRegionSizes[kVertexRegion]);
  g_uniformBuffer = CreateBuffer("Shared Uniform Buffer", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
                                 kStagingRegionSizes[kUniformRegion]);
  g_indexBuffer = CreateBuffer("Shared Index Buffer", WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst,
                               kStagingRegionSizes[kIndexRegion]);
  g_storageBuffer = CreateBuffer("Shared Storage Buffer", WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                                 kStagingRegionSizes[kStorageRegion]);
  for (size_t i = 0; i < g_stagingBuffers.size(); ++i) {
    // WebGPU lets MapWrite be combined only with CopySrc, so draws cannot bind these buffers and
    // read the shared ones instead.
    g_stagingBuffers[i] = CreateBuffer(fmt::format("Staging Buffer {}", i),
                                       WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc, kStagingBufferSize);
  }
  currentStagingBuffer = 0;
}

void shutdown_staging() {
  // Comes before the releases, which can end a pending map request: its callback then finds a
  // newer generation and leaves the state alone. The cursors are dropped next, while the memory
  // they point into still exists.
  invalidate_staging_mapping();
  for (ByteBuffer* cursor : Cursors()) cursor->reset();
  for (WGPUBuffer* buffer : SharedBuffers()) ReleaseBuffer(*buffer);
  for (WGPUBuffer& buffer : g_stagingBuffers) ReleaseBuffer(buffer);
}

void note_staging_split() { ++g_stagingSplitCount; }

void invalidate_staging_mapping() {
  {
    std::lock_guard lock(s_mappingState.mutex);
    ++s_mappingState.generation;
    s_mappingState.state = StagingMapState::Unmapped;
  }
  s_mappingState.changed.notify_all();
}

void map_staging_buffer() {
  uint64_t generation = 0;
  {
    std::lock_guard lock(s_mappingState.mutex);
    if (s_mappingState.state != StagingMapState::Unmapped) return;
    // Pending is set before the request is made, since the callback may run at once and accepts
    // only that state. The lock is released before the call because the callback takes the same
    // mutex.
    s_mappingState.state = StagingMapState::Pending;
    generation = ++s_mappingState.generation;
  }
  WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
  callback.mode = WGPUCallbackMode_AllowSpontaneous;
  callback.callback = OnStagingMapped;
  callback.userdata1 = new uint64_t(generation);
  wgpuBufferMapAsync(g_stagingBuffers[currentStagingBuffer], WGPUMapMode_Write, 0, kStagingBufferSize, callback);
}

StagingMapState staging_map_state() {
  std::lock_guard lock(s_mappingState.mutex);
  return s_mappingState.state;
}

bool wait_for_staging_mapped(uint64_t timeoutNanos) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNanos);
  for (;;) {
    {
      // Waits in slices of 1 ms because the callback may need wgpuInstanceProcessEvents to run.
      // Events are processed outside this scope, as the callback locks the mutex too. If nothing
      // is pending the result comes back at once, false for Unmapped.
      std::unique_lock lock(s_mappingState.mutex);
      s_mappingState.changed.wait_for(lock, std::chrono::milliseconds(1),
                                      [] { return s_mappingState.state != StagingMapState::Pending; });
      if (s_mappingState.state != StagingMapState::Pending) return s_mappingState.state == StagingMapState::Mapped;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (webgpu::g_instance != nullptr) wgpuInstanceProcessEvents(webgpu::g_instance);
  }
}

// Needs the current buffer in the Mapped state, since wgpuBufferGetMappedRange gives null
// otherwise. The old cursor contents are replaced, so ranges from an earlier batch no longer
// describe these bytes.
void begin_staging_batch() {
  ++g_stagingEpoch;
  const std::array<ByteBuffer*, 4> cursors = Cursors();
  for (size_t r = 0; r < cursors.size(); ++r) {
    auto* mapped = static_cast<uint8_t*>(wgpuBufferGetMappedRange(g_stagingBuffers[currentStagingBuffer],
                                                                  kStagingRegionOffsets[r], kStagingRegionSizes[r]));
    *cursors[r] = ByteBuffer(mapped, kStagingRegionSizes[r]);
  }
}

namespace {
// Unmapping ends the life of the mapped pointers. The state must return to Unmapped as well, or
// map_staging_buffer would return without requesting anything.
void UnmapCurrent() {
  wgpuBufferUnmap(g_stagingBuffers[currentStagingBuffer]);
  invalidate_staging_mapping();
}

// The next buffer's mapping runs while the GPU works on the closed one.
void RequestNextBuffer() {
  currentStagingBuffer = (currentStagingBuffer + 1) % kStagingBufferCount;
  map_staging_buffer();
}
}  // namespace

void discard_staging_batch() {
  for (ByteBuffer* cursor : Cursors()) cursor->reset();
  // With a mapping still pending the ring does not advance, so the same buffer serves the next
  // batch once its callback arrives.
  if (staging_map_state() != StagingMapState::Mapped) return;
  UnmapCurrent();
  RequestNextBuffer();
}

RegionBytes end_staging_batch(WGPUCommandEncoder encoder) {
  // Lets a full 4096-byte binding that starts at the last uniform block end inside written data.
  // It precedes the usage reading so that the tail is copied and counted, and uniform_reserve has
  // kept room for it.
  g_uniforms.append_zeros(kUniformBindingSize);
  const RegionBytes used = staging_usage();
  for (size_t r = 0; r < used.size(); ++r) g_stagingHighWater[r] = std::max(g_stagingHighWater[r], used[r]);
  // The handle is kept because RequestNextBuffer moves the index. Unmapping has to happen before
  // the encoder's commands are submitted, as WebGPU rejects a submit that uses a mapped buffer.
  WGPUBuffer staging = g_stagingBuffers[currentStagingBuffer];
  UnmapCurrent();
  const std::array<ByteBuffer*, 4> cursors = Cursors();
  const std::array<WGPUBuffer*, 4> shared = SharedBuffers();
  for (size_t r = 0; r < cursors.size(); ++r) {
    if (used[r] != 0) {
      // Copying to offset 0 keeps every Range valid in the shared buffer. WebGPU wants copy sizes
      // in multiples of four, so 6 bytes of indices are copied as 8; region sizes are whole words,
      // so this stays inside the region.
      wgpuCommandEncoderCopyBufferToBuffer(encoder, staging, kStagingRegionOffsets[r], *shared[r], 0,
                                           RoundUp(used[r], 4));
    }
  }
  for (ByteBuffer* cursor : cursors) cursor->reset();
  RequestNextBuffer();
  return used;
}
}  // namespace tessera::gfx
