// A voice's samples added into the twelve buses its mix control enables, each at its own volume.
#pragma once

#include <cstdint>

#include "hle/audio/ax_parameter_block.h"

namespace AxDspHle {
inline constexpr uint32_t kVoiceBusCount = 12;

// `buffers` in buffer-set order, already advanced to the stretch; `mixControl` is the internal enable and ramp pairs.
void MixIntoBuses(AXPBWii& record, const int16_t* samples, uint32_t count, uint32_t mixControl,
                  int32_t* const* buffers);
}  // namespace AxDspHle
