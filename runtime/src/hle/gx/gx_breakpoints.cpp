// GX breakpoints are accepted and ignored: commands reach the renderer without a hardware FIFO to pause.
#include "hle/gx/gx_breakpoints.h"

#include "hle/gx/gx_capped_warning.h"

namespace {
CappedLog g_breakPtLog;
}

void GXEnableBreakPt_HLE(uint32_t breakPoint) {
  if (!g_breakPtLog.Allows(1)) return;
  LogLine("gx", "GXEnableBreakPt(0x{:08X}) ignored - no GP FIFO breakpoints (EGG::ProcessMeter)", breakPoint);
}

void GXDisableBreakPt_HLE() {}
