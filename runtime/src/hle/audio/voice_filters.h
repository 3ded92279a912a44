// The envelope, one-pole low-pass and biquad stages of a voice, on its samples and its record.
#pragma once

#include <cstdint>

#include "hle/audio/ax_parameter_block.h"
#include "hle/audio/sample_arithmetic.h"

namespace AxDspHle {
// The biquad's accumulator divided by 2^14, rounded to nearest with ties to even.
int64_t RoundBiquadAccumulator(int64_t acc);

void ApplyEnvelope(AXPBWii& record, int16_t* samples, uint32_t count);
// Each runs only when its switch word is on.
void ApplyLowPass(AXPBWii& record, int16_t* samples, uint32_t count);
void ApplyBiquad(AXPBWii& record, int16_t* samples, uint32_t count);

// The one-pole low-pass on the record's words y, a, b from `stateWord` on; y is written back.
void RunOnePole(AXPBWii& record, uint32_t stateWord, int16_t* samples, uint32_t count);
// The biquad on the history words x1, x2, y1, y2 from `historyWord` and the coefficients b0, b1, b2, a1, a2 from
// `coefficientWord`; the history is written back.
void RunBiquad(AXPBWii& record, uint32_t historyWord, uint32_t coefficientWord, int16_t* samples, uint32_t count);
}  // namespace AxDspHle
