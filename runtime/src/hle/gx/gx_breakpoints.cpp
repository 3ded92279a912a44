// GX breakpoints are accepted and ignored: commands reach the renderer without a hardware FIFO to pause.
#include "hle/gx/gx_breakpoints.h"

#include <cstdio>

namespace {
bool g_loggedBreakPt = false;
}

void GXEnableBreakPt_HLE(uint32_t breakPoint) {
  if (g_loggedBreakPt) return;
  g_loggedBreakPt = true;
  std::fprintf(stderr, "[gx] GXEnableBreakPt(0x%08X) ignored - no GP FIFO breakpoints (EGG::ProcessMeter)\n",
               breakPoint);
}

void GXDisableBreakPt_HLE() {}
