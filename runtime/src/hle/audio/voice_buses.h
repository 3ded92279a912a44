// A voice's samples added into the twelve buses its mix control enables, each at its own volume.
#pragma once

#include <cstdint>

#include "hle/audio/ax_parameter_block.h"

namespace AxDspHle {
inline constexpr uint32_t kVoiceBusCount = 12;

// `buffers` in buffer-set order, already advanced to the stretch; `mixControl` is the internal enable and ramp pairs.
void MixIntoBuses(AXPBWii& record, const int16_t* samples, uint32_t count, uint32_t mixControl,
                  int32_t* const* buffers);
// Adds the samples into one buffer at the volume word `volumeWord`, moving by the step word after it when
// `ramping`; then writes the volume after the ramp and the last contribution into `lastValueWord`.
void MixIntoBuffer(AXPBWii& record, const int16_t* samples, uint32_t count, uint32_t volumeWord,
                   uint32_t lastValueWord, bool ramping, int32_t* buffer);
}  // namespace AxDspHle
