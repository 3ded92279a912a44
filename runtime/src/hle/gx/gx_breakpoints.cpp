// GX breakpoints are accepted and ignored: commands reach the renderer without a hardware FIFO to pause.
#include "hle/gx/gx_breakpoints.h"

void GXEnableBreakPt_HLE(uint32_t) {}
void GXDisableBreakPt_HLE() {}
