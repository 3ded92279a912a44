// GX breakpoints: the FIFO is drained by the renderer, so there is nothing to stop at.
#pragma once

#include <cstdint>

void GXEnableBreakPt_HLE(uint32_t breakPoint);
void GXDisableBreakPt_HLE();
