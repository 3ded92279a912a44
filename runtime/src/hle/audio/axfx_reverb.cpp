// A frame that fails a check, or whose list, record or constants fault while they are read, goes whole to the
// translated callback; nothing has been written by then.
#include "hle/audio/axfx_reverb.h"

#include "cpu/cpu_context.h"
#include "fatal/runtime_crash.h"
#include "hle/audio/axfx_reverb_dsp.h"
#include "hle/audio/axfx_reverb_frame.h"
#include "memory/access_violation.h"

// The game's own callback; only the linked guest program defines it.
__attribute__((weak)) void func_800691B0(CpuContext* ctx);

namespace {
constexpr uint32_t kTranslatedReverb = 0x800691B0;

void RunTranslatedReverb(CpuContext* ctx) {
  if (&func_800691B0 == nullptr) RuntimeCrash::FatalMissingGuestTarget(kTranslatedReverb, ctx);
  func_800691B0(ctx);
}
}  // namespace

extern "C" void AXFXReverbStdExpCallback_800691b0(CpuContext* ctx) {
  if (ctx == nullptr) return;
  const uint32_t state = ctx->r[4];
  AxfxReverb::ReverbFrame frame;
  AxfxReverb::FrameCheck check;
  try {
    check = AxfxReverb::PrepareReverbFrame(ctx->r[3], state, frame);
  } catch (const Memory::AccessViolation&) {
    check = AxfxReverb::FrameCheck::kUnhandled;
  }
  if (check == AxfxReverb::FrameCheck::kUnhandled) {
    RunTranslatedReverb(ctx);
    return;
  }
  if (check == AxfxReverb::FrameCheck::kBusy) return;
  AxfxReverb::RunReverbFrame(frame);
  AxfxReverb::StoreReverbFrame(state, frame);
}
