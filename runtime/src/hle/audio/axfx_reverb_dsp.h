// The signal flow of the AXFX standard reverb over one resolved frame.
#pragma once

#include <cstdint>

#include "hle/audio/axfx_reverb_frame.h"

namespace AxfxReverb {
// Runs the frame's 96 samples of each channel through the effect: the input buffers (and bus-out) receive the
// output, the delay lines are updated in place, and the frame's positions and low-pass states advance.
void RunReverbFrame(ReverbFrame& frame);
// An output product as the stored s32: saturated at 0x7FFFFFFF and 0x80000000 (also for NaN), else truncated.
int32_t ConvertReverbSample(float product);
}  // namespace AxfxReverb
