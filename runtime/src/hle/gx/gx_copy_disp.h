// The display copy, the frame boundary of the game's GX library (stand-in until the GX bridge lands).
#pragma once

struct CpuContext;

extern "C" {
// r3 = external frame buffer, r4 = clear: marks the frame buffer finished, draws the settings overlay and presents
// on the retrace schedule.
void GX__CopyDisp_800363b0(CpuContext* ctx);
}
