// The graphics core's frame lifecycle: start and stop, batches, sealing, encoding, and its C entry points.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tessera/frame/copy_requests.h"
#include "tessera/frame/render_pass.h"

extern "C" {
struct TesseraStats {
  uint32_t queuedPipelines;
  uint32_t createdPipelines;
  uint32_t drawCallCount;
  uint32_t mergedDrawCallCount;
  uint32_t lastVertSize;
  uint32_t lastUniformSize;
  uint32_t lastIndexSize;
  uint32_t lastStorageSize;
};
typedef uint64_t (*TesseraGuestWriteGenerationHook)(uintptr_t hostAddress, uint64_t byteCount);
typedef void (*TesseraGuestWriteNotifyHook)(uintptr_t hostAddress, uint64_t byteCount);

void tessera_set_guest_write_hooks(TesseraGuestWriteGenerationHook generation, TesseraGuestWriteNotifyHook notify);
// Host memory that GX command streams may point into (vertex arrays, textures, palettes, matrix arrays); pointers
// outside every registered range are refused. Called at start-up, before the first GX command.
void tessera_register_host_range(uintptr_t hostAddress, uint64_t byteCount);
const TesseraStats* tessera_get_stats();
}

namespace tessera {
extern TesseraGuestWriteGenerationHook g_guestWriteGenerationHook;
extern TesseraGuestWriteNotifyHook g_guestWriteNotifyHook;
}  // namespace tessera

namespace tessera::gfx {
// The record tessera_get_stats returns; the pipeline counters change on compile threads.
extern TesseraStats g_stats;

// Group 0 of every render pass: the vertex and storage buffers.
extern WGPUBindGroupLayout g_staticBindGroupLayout;
extern WGPUBindGroup g_staticBindGroup;
// Group 1 of every draw: one uniform block of at most 4096 bytes at a dynamic offset.
extern WGPUBindGroupLayout g_uniformBindGroupLayout;
extern WGPUBindGroup g_uniformBindGroup;

// Number of the frame being recorded: 0 after initialize, one more at each frame end.
extern uint32_t g_frameIndex;
uint32_t current_frame();

// A recorded frame handed to encoding; owns its passes.
class SealedFrame {
 public:
  SealedFrame() : record_(std::make_unique<Record>()) {}
  std::vector<RenderPass>& passes() { return record_->passes; }
  depth_peek::FrameMapping& depth_mapping() { return record_->depthMapping; }

 private:
  struct Record {
    std::vector<RenderPass> passes;
    depth_peek::FrameMapping depthMapping{};
  };
  std::unique_ptr<Record> record_;
};

void initialize();
void shutdown();
// Drops bind groups and offscreen targets that refer to replaced render targets.
void clear_caches();

// False when the staging buffer could not be mapped: then no frame is open.
bool begin_frame();
bool resume_frame();
bool begin_frame_impl(bool newFrame, bool keepPresentSource);
void end_frame(WGPUCommandEncoder encoder);
void end_batch(WGPUCommandEncoder encoder);
void end_batch_impl(WGPUCommandEncoder encoder, bool frameEnd);
// Throws the frame being recorded away: nothing of it is encoded; the next begin_frame starts afresh.
void abort_frame();
void seal_frame(SealedFrame& sealed);
// Encodes the passes; slot -1 is the real frame. `release` marks their last encoding.
void render(SealedFrame& sealed, WGPUCommandEncoder encoder, int slot, bool release);
void render(WGPUCommandEncoder encoder, int slot, bool release);
// A real render (slot < 0) ends with the depth snapshot of its last pass under `mapping`.
void render_impl(std::vector<RenderPass>& passes, WGPUCommandEncoder encoder, int slot, bool release,
                 const depth_peek::FrameMapping& mapping);
// After every queue submission of frame work.
void after_submit();
// Reversed load depth of a 24-bit GX clear Z.
float clear_depth_from_gx(uint32_t clearZ);
// Mid-frame flush when a GPU operation does not fit what is left of the staging regions, and for work that must
// reach the GPU now: `encodeAfterRender` adds to the batch's encoder after its render, `afterSubmission` runs once
// it is submitted, before the frame continues (on the same targets, offscreen ones included).
void split_staging_batch(const std::function<void(WGPUCommandEncoder)>& encodeAfterRender = {},
                         const std::function<void()>& afterSubmission = {});
void ensure_staging_space(const RegionBytes& needs);
}  // namespace tessera::gfx
