// On-demand flushes of EFB copies to guest RAM: the read-backs in flight land, the frame so far is submitted with
// the copies' read-backs, the copies written, and the frame continued in a new batch on the same targets.
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/core/logging.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/present.h"
#include "tessera/frame/staging.h"

namespace tessera {
namespace {
constexpr Module Log{"tessera::efb_flush"};

bool FlushEfbCopies(const void* copy) {
  wait_for_frame_worker();
  std::lock_guard gpuLock(renderer_gpu_mutex());
  gx::fifo::drain();
  // Without an open batch there is nothing to submit the copies with.
  if (gfx::g_currentRenderPass >= gfx::g_renderPasses.size()) return false;
  if (!gfx::efb_ram::prepare_downloads(copy)) return false;
  bool written = false;
  try {
    gfx::split_staging_batch([copy](WGPUCommandEncoder encoder) { gfx::efb_ram::encode_downloads(encoder, copy); },
                             [&written] { written = gfx::efb_ram::complete_downloads(); });
  } catch (const gfx::StagingCapacityError& error) {
    Log.error("EFB copy flush could not continue the frame: {}", error.what());
    return false;
  }
  return written;
}

// What the GPU owes `copy` (null: every destination) lands now: its read-backs in flight, then this frame's copies
// in one submission. False when this frame's copies were owed and not all written.
bool LandOwedCopies(const void* copy) {
  if (!gfx::efb_ram::owes_copies(copy)) return copy == nullptr;
  wait_for_frame_worker();
  {
    std::lock_guard gpuLock(renderer_gpu_mutex());
    // The older read-backs land before the newer copies are written over them.
    gfx::efb_ram::wait_for_readback(copy);
    // Without an open batch they keep their read-back with the frame.
    if (gfx::g_currentRenderPass < gfx::g_renderPasses.size()) gfx::efb_ram::claim_async_copy(copy);
  }
  if (!gfx::efb_ram::has_pending(copy)) return copy == nullptr;
  return FlushEfbCopies(copy);
}
}  // namespace

namespace gfx::efb_ram {
bool flush_pending() { return !has_pending(nullptr) || FlushEfbCopies(nullptr); }
}  // namespace gfx::efb_ram
}  // namespace tessera

bool tessera_flush_efb_copies_to_ram() { return tessera::LandOwedCopies(nullptr); }

bool tessera_flush_efb_copy_to_ram(const void* copy) { return copy != nullptr && tessera::LandOwedCopies(copy); }
