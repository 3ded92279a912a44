// The graphics core's frame lifecycle: start-up, batch begin and end, sealing, encoding and the staging split.
#include "tessera/frame/common.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <mutex>

#include "tessera/core/logging.h"
#include "tessera/frame/bind_group_cache.h"
#include "tessera/frame/copy_hooks.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/gx_draw.h"
#include "tessera/frame/gx_state_hooks.h"
#include "tessera/frame/interpolation_hooks.h"
#include "tessera/frame/lifecycle_hooks.h"
#include "tessera/frame/offscreen.h"
#include "tessera/frame/staging.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_refs.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera {
// Carries a frame from recording to GPU commands. begin_frame maps a staging buffer, opens a batch
// and pushes the first EFB pass; recording then fills g_renderPasses, and end_frame closes the
// batch and advances the frame number. The passes are then encoded directly by render, or first
// moved into a SealedFrame by seal_frame, which frees the globals for the next frame. When staging
// space runs out in mid-frame, split_staging_batch submits what is recorded and continues on the
// same targets. abort_frame drops the recording instead.
TesseraGuestWriteGenerationHook g_guestWriteGenerationHook = nullptr;
TesseraGuestWriteNotifyHook g_guestWriteNotifyHook = nullptr;
}  // namespace tessera

namespace tessera::gfx {
WGPUBindGroupLayout g_staticBindGroupLayout = nullptr;
WGPUBindGroup g_staticBindGroup = nullptr;
WGPUBindGroupLayout g_uniformBindGroupLayout = nullptr;
WGPUBindGroup g_uniformBindGroup = nullptr;
uint32_t g_frameIndex = 0;
TesseraStats g_stats{};

namespace {
constexpr Module Log{"tessera::gfx"};
constexpr uint64_t kMappingWaitSliceNanos = 1'000'000;

uint64_t g_beginFailures = 0;

void CreateStaticBindGroup() {
  WGPUBindGroupLayoutEntry layoutEntries[2];
  for (uint32_t i = 0; i < 2; ++i) {
    layoutEntries[i] = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    layoutEntries[i].binding = i;
    layoutEntries[i].visibility = WGPUShaderStage_Vertex;
    layoutEntries[i].buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
  }
  WGPUBindGroupLayoutDescriptor layout = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
  layout.label = webgpu::Label("Static bind group layout");
  layout.entryCount = 2;
  layout.entries = layoutEntries;
  g_staticBindGroupLayout = wgpuDeviceCreateBindGroupLayout(webgpu::g_device, &layout);
  WGPUBindGroupEntry entries[2] = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT};
  entries[0].binding = 0;
  entries[0].buffer = g_vertexBuffer;
  // Both buffers are bound whole and without dynamic offsets, so EncodePass can set this group
  // once per pass.
  entries[0].size = WGPU_WHOLE_SIZE;
  entries[1].binding = 1;
  entries[1].buffer = g_storageBuffer;
  entries[1].size = WGPU_WHOLE_SIZE;
  WGPUBindGroupDescriptor group = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
  group.label = webgpu::Label("Static bind group");
  group.layout = g_staticBindGroupLayout;
  group.entryCount = 2;
  group.entries = entries;
  g_staticBindGroup = wgpuDeviceCreateBindGroup(webgpu::g_device, &group);
}

void CreateUniformBindGroup() {
  WGPUBindGroupLayoutEntry layoutEntry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
  layoutEntry.binding = 0;
  layoutEntry.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
  layoutEntry.buffer.type = WGPUBufferBindingType_Uniform;
  // One group serves all draws: each passes its own offset when it binds the group.
  layoutEntry.buffer.hasDynamicOffset = true;
  WGPUBindGroupLayoutDescriptor layout = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
  layout.label = webgpu::Label("Uniform bind group layout");
  layout.entryCount = 1;
  layout.entries = &layoutEntry;
  g_uniformBindGroupLayout = wgpuDeviceCreateBindGroupLayout(webgpu::g_device, &layout);
  WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
  entry.binding = 0;
  entry.buffer = g_uniformBuffer;
  // The binding is a window that the dynamic offset slides over the buffer. Bound at whole size,
  // any offset above 0 would reach past the end and be rejected.
  entry.size = kUniformBindingSize;
  WGPUBindGroupDescriptor group = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
  group.label = webgpu::Label("Uniform bind group");
  group.layout = g_uniformBindGroupLayout;
  group.entryCount = 1;
  group.entries = &entry;
  g_uniformBindGroup = wgpuDeviceCreateBindGroup(webgpu::g_device, &group);
}


// Waits for the current staging buffer in 1 ms slices, pumping instance events; false when it is unmapped.
bool WaitForStagingMapping() {
  for (;;) {
    switch (staging_map_state()) {
      case StagingMapState::Mapped:
        return true;
      case StagingMapState::Unmapped: {
        // Logs the first 64 failures and then one in 256, so the next ones logged are occurrences
        // 257 and 513.
        if (g_beginFailures < 64 || g_beginFailures % 256 == 0) {
          Log.warn("begin_frame aborted: staging buffer unmapped (frame={} occurrences={})", g_frameIndex,
                   g_beginFailures + 1);
        }
        ++g_beginFailures;
        return false;
      }
      case StagingMapState::Pending:
        // The mapping callback may be delivered only while events are processed, so each round
        // pumps them before waiting. The loop has no time limit of its own, which is why each
        // round also checks for a lost device.
        if (webgpu::g_instance != nullptr) wgpuInstanceProcessEvents(webgpu::g_instance);
        webgpu::fail_if_device_lost();
        if (wait_for_staging_mapped(kMappingWaitSliceNanos)) return true;
        break;
    }
  }
}

void ReleasePasses(std::vector<RenderPass>& passes) {
  for (RenderPass& pass : passes) release_render_pass(pass);
  passes.clear();
}

// Tells whether a pass has anything to encode. The last pass is encoded even when empty. A pass
// with neither clears nor commands but with a resolve target is encoded for slot -1 and skipped
// for slot 0.
bool ShouldEncode(const RenderPass& pass, bool last, int slot) {
  if (last) {
    if (pass.resolveTarget != nullptr) Log.fatal("Final render pass must not have resolve target");
    return true;
  }
  return pass.clearColorOnLoad || pass.clearDepthOnLoad || !pass.commands.empty() ||
         (pass.resolveTarget != nullptr && slot < 0);
}

void EncodePass(const RenderPass& pass, uint32_t index, WGPUCommandEncoder encoder, int slot) {
  WGPURenderPassColorAttachment color = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
  color.view = pass.colorView.get();
  color.resolveTarget = pass.resolveView.get();
  // Without a clear the old contents are loaded, which is how a pass continued after a staging
  // split keeps the earlier draws.
  color.loadOp = pass.clearColorOnLoad ? WGPULoadOp_Clear : WGPULoadOp_Load;
  color.storeOp = WGPUStoreOp_Store;
  color.clearValue = WGPUColor{pass.clearColor.x, pass.clearColor.y, pass.clearColor.z, pass.clearColor.w};
  WGPURenderPassDepthStencilAttachment depth = WGPU_RENDER_PASS_DEPTH_STENCIL_ATTACHMENT_INIT;
  depth.view = pass.depthView.get();
  depth.depthLoadOp = pass.clearDepthOnLoad ? WGPULoadOp_Clear : WGPULoadOp_Load;
  depth.depthStoreOp = WGPUStoreOp_Store;
  depth.depthClearValue = pass.clearDepth;
  WGPURenderPassDescriptor descriptor = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(render_pass_label(index));
  descriptor.colorAttachmentCount = 1;
  descriptor.colorAttachments = &color;
  descriptor.depthStencilAttachment = pass.depthView.get() != nullptr ? &depth : nullptr;
  WGPURenderPassEncoder encoderPass = wgpuCommandEncoderBeginRenderPass(encoder, &descriptor);
  // Bindings do not carry over between render passes, so groups 0 and 2 are set anew for each;
  // group 1 needs a dynamic offset and is left to the draws.
  wgpuRenderPassEncoderSetBindGroup(encoderPass, 0, g_staticBindGroup, 0, nullptr);
  wgpuRenderPassEncoderSetBindGroup(encoderPass, 2, gx::g_emptyTextureBindGroup, 0, nullptr);
  // Starts from the texture group bound just above, and is made new per pass because the encoder's
  // bindings are too.
  gx::DrawEncodeState state;
  state.textureBindGroup = gx::g_emptyTextureBindGroup;
  for (const Command& command : pass.commands) encode_command(encoderPass, command, pass, state, slot);
  wgpuRenderPassEncoderEnd(encoderPass);
  wgpuRenderPassEncoderRelease(encoderPass);
}
}  // namespace

uint32_t current_frame() { return g_frameIndex; }

float clear_depth_from_gx(uint32_t clearZ) {
  // Scales the 24-bit value to 0..1 and reverses it: 0 gives 1.0, 0x800000 gives 0.5 and 0xFFFFFF
  // gives 2^-24. Larger inputs are held to that last result, so the depth never reaches 0.
  return 1.0f - std::min(static_cast<float>(clearZ) * 0x1p-24f, 0.99999994f);
}

void initialize() {
  g_frameIndex = 0;
  initialize_staging();
  invalidate_staging_mapping();
  map_staging_buffer();
  // The groups capture the vertex, storage and uniform buffers as they are at this moment, so this
  // follows the staging set-up.
  CreateStaticBindGroup();
  CreateUniformBindGroup();
  lifecycle_hooks().initialize();
}

void shutdown() {
  lifecycle_hooks().shutdown();
  ReleasePasses(g_renderPasses);
  g_currentRenderPass = kNoRenderPass;
  g_suspendedEfbPass.reset();
  clear_offscreen_cache();
  shutdown_bind_group_caches();
  webgpu::release(g_uniformBindGroup, wgpuBindGroupRelease);
  webgpu::release(g_uniformBindGroupLayout, wgpuBindGroupLayoutRelease);
  webgpu::release(g_staticBindGroup, wgpuBindGroupRelease);
  webgpu::release(g_staticBindGroupLayout, wgpuBindGroupLayoutRelease);
  // Comes after the bind groups, which refer to the staging code's buffers.
  shutdown_staging();
  g_frameIndex = 0xFFFFFFFF;
}

void clear_caches() {
  clear_offscreen_cache();
  // Retired and not released at once: the references last until the next seal_frame or shutdown.
  retire_bind_groups();
}

// A new frame clears colour and depth and starts interpolation; a resumed one loads what the
// targets hold and does neither.
bool begin_frame() { return begin_frame_impl(true, false); }
bool resume_frame() { return begin_frame_impl(false, false); }

bool begin_frame_impl(bool newFrame, bool keepPresentSource) {
  map_staging_buffer();
  // Returns before a batch or pass is opened, so a false result leaves no frame to end.
  if (!WaitForStagingMapping()) return false;
  begin_staging_batch();
  // Also done when a batch ends or is aborted, so no array range carries over from one batch to
  // the next.
  gx_state_hooks().reset_array_ranges();
  set_recording_snapshot_slot(currentStagingBuffer);
  g_drawCallCount = 0;
  g_mergedDrawCallCount = 0;
  if (newFrame) interpolation_hooks().begin_frame();
  // split_staging_batch takes the suspended pass out before it calls this, so what is found here
  // is left over from an earlier recording and is dropped.
  if (g_suspendedEfbPass) {
    release_render_pass(*g_suspendedEfbPass);
    g_suspendedEfbPass.reset();
  }
  // A split keeps the override, since it continues the same frame.
  if (!keepPresentSource) webgpu::clear_present_source_override();

  RenderPass pass;
  set_efb_targets(pass);
  pass.clearColor = gx_state_hooks().clear_color();
  pass.clearDepth = clear_depth_from_gx(gx_state_hooks().clear_z());
  pass.clearColorOnLoad = newFrame;
  pass.clearDepthOnLoad = newFrame;
  push_render_pass(std::move(pass));
  // Relies on g_renderPasses having been empty before the push: seal_frame, a releasing render and
  // abort_frame leave it so, but end_frame alone does not.
  g_currentRenderPass = 0;

  webgpu::Viewport viewport{};
  ClipRect scissor{};
  gx_state_hooks().map_render_state(viewport, scissor);
  g_cachedViewport = viewport;
  g_cachedScissor = scissor;
  push_viewport_and_scissor();
  lifecycle_hooks().begin_batch();
  return true;
}

void end_frame(WGPUCommandEncoder encoder) { end_batch_impl(encoder, true); }
void end_batch(WGPUCommandEncoder encoder) { end_batch_impl(encoder, false); }

// Closes the staging batch but leaves the passes in g_renderPasses for seal_frame or render. The
// interpolation step comes first, while the batch is still open.
void end_batch_impl(WGPUCommandEncoder encoder, bool frameEnd) {
  if (frameEnd) {
    if (is_offscreen()) Log.fatal("end_frame called while offscreen rendering is active");
    interpolation_hooks().finalize_frame();
  } else {
    interpolation_hooks().drop_pending_uniforms();
  }
  const RegionBytes used = end_staging_batch(encoder);
  // Counts one batch only: begin_frame_impl zeroes the counters, so after a split the figures
  // cover the draws since that split.
  g_stats.drawCallCount = g_drawCallCount;
  g_stats.mergedDrawCallCount = g_mergedDrawCallCount;
  g_stats.lastVertSize = static_cast<uint32_t>(used[kVertexRegion]);
  g_stats.lastUniformSize = static_cast<uint32_t>(used[kUniformRegion]);
  g_stats.lastIndexSize = static_cast<uint32_t>(used[kIndexRegion]);
  g_stats.lastStorageSize = static_cast<uint32_t>(used[kStorageRegion]);
  g_currentRenderPass = kNoRenderPass;
  gx_state_hooks().reset_array_ranges();
  lifecycle_hooks().end_batch();
  // A split stays within its frame number, so bind groups used before it still count as used in
  // this frame.
  if (frameEnd) ++g_frameIndex;
}

// Throws away the recording without encoding it. The frame number does not advance, and the
// suspended EFB pass and the offscreen state go too.
void abort_frame() {
  lifecycle_hooks().abort_frame();
  // Tied to a mapped buffer, so it has to run before the batch is discarded.
  if (staging_map_state() == StagingMapState::Mapped) interpolation_hooks().drop_pending_uniforms();
  discard_staging_batch();
  ReleasePasses(g_renderPasses);
  g_currentRenderPass = kNoRenderPass;
  if (g_suspendedEfbPass) {
    release_render_pass(*g_suspendedEfbPass);
    g_suspendedEfbPass.reset();
  }
  leave_offscreen();
  gx_state_hooks().reset_array_ranges();
  webgpu::clear_present_source_override();
  lifecycle_hooks().end_batch();
}

void seal_frame(SealedFrame& sealed) {
  release_retired_bind_groups();
  ReleasePasses(sealed.passes());
  // The sealed frame's old passes were released just above, so the swap hands recording an empty
  // vector, as begin_frame_impl needs.
  std::swap(sealed.passes(), g_renderPasses);
  // Taken now because encoding may happen after recording has moved on and changed the live
  // mapping.
  sealed.depth_mapping() = copy_hooks().capture_depth_mapping();
  g_currentRenderPass = kNoRenderPass;
}

void render(SealedFrame& sealed, WGPUCommandEncoder encoder, int slot, bool release) {
  render_impl(sealed.passes(), encoder, slot, release, sealed.depth_mapping());
}

void render(WGPUCommandEncoder encoder, int slot, bool release) {
  // Unlike the sealed overload, this one encodes the live passes and so takes the depth mapping at
  // the time of the call.
  render_impl(g_renderPasses, encoder, slot, release, copy_hooks().capture_depth_mapping());
  if (release) {
    g_currentRenderPass = kNoRenderPass;
    expire_bind_group_cache();
  }
}

void render_impl(std::vector<RenderPass>& passes, WGPUCommandEncoder encoder, int slot, bool release,
                 const depth_peek::FrameMapping& mapping) {
  for (size_t i = 0; i < passes.size(); ++i) {
    if (slot < 0) {
      // Conversions are encoded ahead of their pass, because other encoder work cannot start
      // inside an open render pass. They run even if the pass itself is skipped below.
      for (const tex_palette_conv::ConvRequest& request : passes[i].paletteConversions) {
        copy_hooks().convert_palette(encoder, request);
      }
    }
    if (!ShouldEncode(passes[i], i + 1 == passes.size(), slot)) continue;
    EncodePass(passes[i], static_cast<uint32_t>(i), encoder, slot);
    if (passes[i].resolveTarget != nullptr) encode_resolve(encoder, passes[i]);
  }
  if (slot < 0 && !passes.empty()) {
    const RenderPass& last = passes.back();
    copy_hooks().encode_depth_snapshot(encoder, last.depthView.get(), last.targetSize, last.sampleCount, mapping);
  }
  // Without release the passes stay intact, so the same recording can be encoded again for another
  // slot.
  if (release) ReleasePasses(passes);
}

void after_submit() {
  lifecycle_hooks().after_submit();
  if (webgpu::g_instance != nullptr) wgpuInstanceProcessEvents(webgpu::g_instance);
}

void split_staging_batch(const std::function<void(WGPUCommandEncoder)>& encodeAfterRender,
                         const std::function<void()>& afterSubmission) {
  // Waits before taking the lock: the worker may need the same mutex to finish, and waiting while
  // holding it could then block both.
  wait_for_frame_worker();
  std::lock_guard gpuLock(renderer_gpu_mutex());
  if (g_currentRenderPass >= g_renderPasses.size()) {
    throw StagingCapacityError("Cannot split staging outside an active render pass");
  }
  const bool offscreen = is_offscreen();
  // begin_frame_impl overwrites the cached viewport and scissor, so they are saved here along with
  // the hooks' render state and put back after it.
  const webgpu::Viewport viewport = g_cachedViewport;
  const ClipRect scissor = g_cachedScissor;
  webgpu::Viewport renderViewport{};
  ClipRect renderScissor{};
  gx_state_hooks().render_state(renderViewport, renderScissor);
  interpolation_hooks().mark_replay_unsafe();

  RenderPass continuation;
  const RenderPass& current = g_renderPasses[g_currentRenderPass];
  // Done before the render call below, which releases g_renderPasses and the current pass with it.
  continuation.share_targets(current);
  continuation.clearColorOnLoad = false;
  continuation.clearDepthOnLoad = false;
  continuation.persistent = current.persistent || offscreen;

  // The suspended EFB pass's draws own the leading bytes of each region: they survive at the same offsets.
  std::optional<RenderPass> suspended = std::move(g_suspendedEfbPass);
  // Moving from an optional leaves it engaged, so without the reset begin_frame_impl would still
  // see a suspended pass and release it.
  g_suspendedEfbPass.reset();
  std::array<std::vector<uint8_t>, 4> retained;
  if (suspended) {
    const std::array<const ByteBuffer*, 4> regions{&g_verts, &g_uniforms, &g_indices, &g_storage};
    for (size_t r = 0; r < regions.size(); ++r) {
      // Copied to the heap because this staging memory is given up with the submission. The order
      // of vertex, uniform, index and storage must match g_suspendedEfbBytes.
      retained[r].assign(regions[r]->data, regions[r]->data + g_suspendedEfbBytes[r]);
    }
  }

  WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(webgpu::g_device, nullptr);
  end_batch_impl(encoder, false);
  // Slot -1 includes the palette conversions and the depth snapshot; releasing the passes leaves
  // the empty list that begin_frame_impl expects.
  render(encoder, -1, true);
  // Runs on the same encoder, so the caller's commands follow the rendered passes in one
  // submission.
  if (encodeAfterRender) encodeAfterRender(encoder);
  WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
  wgpuCommandEncoderRelease(encoder);
  submit_staging_commands(commands);
  wgpuCommandBufferRelease(commands);
  if (afterSubmission) afterSubmission();
  after_submit();

  if (!begin_frame_impl(false, true)) throw StagingCapacityError("Staging remap failed after capacity submission");
  // begin_frame_impl has pushed a plain EFB pass. The continuation replaces it, as the interrupted
  // pass may have had other targets.
  ReleasePasses(g_renderPasses);
  push_render_pass(std::move(continuation));
  g_currentRenderPass = 0;
  if (suspended) {
    g_suspendedEfbPass = std::move(suspended);
    const std::array<ByteBuffer*, 4> regions{&g_verts, &g_uniforms, &g_indices, &g_storage};
    // Has to be the first append to the new regions: 4096 retained vertex bytes then occupy
    // offsets 0 to 4095 again, where the suspended draws look for them.
    for (size_t r = 0; r < regions.size(); ++r) regions[r]->append(retained[r].data(), retained[r].size());
  }
  g_cachedViewport = viewport;
  g_cachedScissor = scissor;
  gx_state_hooks().restore_render_state(renderViewport, renderScissor);
  // The continuation starts without commands, so the restored viewport and scissor are recorded
  // into it again.
  push_viewport_and_scissor();
  note_staging_split();
}

// Call this before reserving space or taking a reference to the current pass: a split replaces
// that pass and restarts the regions.
void ensure_staging_space(const RegionBytes& needs) {
  if (staging_has_space(needs)) return;
  split_staging_batch();
  // A split cannot help when one request exceeds a whole region, or when the bytes retained for a
  // suspended pass leave too little room.
  if (!staging_has_space(needs)) {
    throw StagingCapacityError("GPU operation still exceeds staging capacity after submission");
  }
}
}  // namespace tessera::gfx

void tessera_set_guest_write_hooks(TesseraGuestWriteGenerationHook generation, TesseraGuestWriteNotifyHook notify) {
  tessera::g_guestWriteGenerationHook = generation;
  tessera::g_guestWriteNotifyHook = notify;
}

// Points at the live counters, which the next batch end overwrites; copy them to keep a frame's
// figures.
const TesseraStats* tessera_get_stats() { return &tessera::gfx::g_stats; }
