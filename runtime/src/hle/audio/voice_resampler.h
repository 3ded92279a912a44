// A voice's resampler: input samples from the accelerator through a four-sample ring to the output rate, by
// the four-tap polyphase table, linear interpolation or none.
#pragma once

#include <cstdint>

#include "hle/audio/accelerator.h"
#include "hle/audio/ax_parameter_block.h"

namespace AxDspHle {
// Input samples per output sample beyond which a guest ratio is capped (16.16 fixed point): a ratio of up to
// 2^32 would fetch up to 65,536 samples for each output sample.
inline constexpr uint32_t kMaxResampleRatio = 0x100000;

// One output from the ring's four samples o (oldest first) at `fraction` (16 bits): with `table` (128 rows of
// four coefficients), row fraction >> 9 weighs them; without, o0 and o1 are interpolated linearly.
int16_t InterpolateFourTaps(const int16_t* o, uint32_t fraction, const uint16_t* table);

// Fills samples[0, count) from the accelerator and keeps the fraction and ring in the record. `coefficients` is
// the 2048-value table or null.
void ResampleVoice(AXPBWii& record, Accelerator& accelerator, const uint16_t* coefficients, int16_t* samples,
                   uint32_t count);
}  // namespace AxDspHle
