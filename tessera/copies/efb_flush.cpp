// On-demand flushes of EFB copies to guest RAM: the frame so far is submitted with the copies' read-backs, the
// copies written, and the frame continued in a new batch on the same targets.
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
}  // namespace
}  // namespace tessera

bool tessera_flush_efb_copies_to_ram() {
  if (!tessera::gfx::efb_ram::has_pending(nullptr)) return true;
  return tessera::FlushEfbCopies(nullptr);
}

bool tessera_flush_efb_copy_to_ram(const void* copy) {
  using namespace tessera;
  if (copy == nullptr) return false;
  // The older read-back lands before the newer copy is written over it.
  wait_for_frame_worker();
  {
    std::lock_guard gpuLock(renderer_gpu_mutex());
    gfx::efb_ram::wait_for_readback(copy);
    gfx::efb_ram::claim_async_copy(copy);
  }
  if (!gfx::efb_ram::has_pending(copy)) return false;
  return FlushEfbCopies(copy);
}
