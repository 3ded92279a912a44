// The Wii Remote resampler: a voice's 32,000 Hz stretch down to 6,000 Hz, continuing from the record's fraction
// and ring.
#pragma once

#include <cstdint>

#include "hle/audio/ax_parameter_block.h"

namespace AxDspHle {
// Input samples per remote sample in 16.16 fixed point: 32,000 / 6,000 rounded down.
inline constexpr uint32_t kRemoteResampleRatio = 0x55555;

// Remote samples made from a stretch of `count` input samples: 18 for 96, 6 otherwise.
uint32_t RemoteSampleCount(uint32_t count);
// Writes RemoteSampleCount(count) samples into `out` and returns their number; `count` must not be 0. Polyphase
// with the first 128 rows of `coefficients`, linear without a table.
uint32_t ResampleToRemoteRate(AXPBWii& record, const int16_t* samples, uint32_t count, const uint16_t* coefficients,
                              int16_t* out);
}  // namespace AxDspHle
