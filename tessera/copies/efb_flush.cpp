// On-demand flushes of EFB copies to guest RAM: the frame so far is submitted, the copies written, and the
// frame resumed in a new batch.
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/render_pass.h"
#include "tessera/interpolation/frame_interpolation.h"

namespace tessera {
namespace {
bool FlushEfbCopies(const void* copy, const char* encoderLabel, const char* commandBufferLabel) {
  wait_for_frame_worker();
  std::lock_guard gpuLock(renderer_gpu_mutex());
  gx::mark_frame_interpolation_replay_unsafe();
  gx::fifo::drain();
  // Without an open batch there is nothing to submit the copies with.
  if (gfx::g_currentRenderPass >= gfx::g_renderPasses.size()) return false;
  if (!gfx::efb_ram::prepare_downloads(copy)) return false;
  WGPUCommandEncoder encoder = create_command_encoder(encoderLabel);
  gfx::end_batch(encoder);
  gfx::render(encoder, -1, true);
  gfx::efb_ram::encode_downloads(encoder, copy);
  submit_encoder(encoder, commandBufferLabel);
  wgpuCommandEncoderRelease(encoder);
  const bool written = gfx::efb_ram::complete_downloads();
  gfx::after_submit();
  const bool resumed = gfx::resume_frame();
  return written && resumed;
}
}  // namespace
}  // namespace tessera

bool tessera_flush_efb_copies_to_ram() {
  if (!tessera::gfx::efb_ram::has_pending(nullptr)) return true;
  return tessera::FlushEfbCopies(nullptr, "GX CPU-visible EFB copy encoder", "GX CPU-visible EFB copy command buffer");
}

bool tessera_flush_efb_copy_to_ram(const void* copy) {
  if (copy == nullptr || !tessera::gfx::efb_ram::has_pending(copy)) return false;
  return tessera::FlushEfbCopies(copy, "GX demanded EFB copy encoder", "GX demanded EFB copy command buffer");
}
