// The output taps over the four newest input samples, shared by the voice and Wii Remote resamplers. Inline: the
// resamplers call them once per output sample.
#pragma once

#include <cstdint>

#include "hle/audio/sample_arithmetic.h"

namespace AxDspHle {
// Rows of four s16 coefficients in a polyphase table; the row is the fraction's top 7 bits.
inline constexpr uint32_t kPolyphaseRowCount = 128;

// clamp16((c0·o0 + c1·o1 + c2·o2 + c3·o3) >> 15) summed in 64 bits, c0..c3 the row `fraction` >> 9 of `table`
// (kPolyphaseRowCount rows); `taps` holds o0..o3, oldest first. `fraction` is below 0x10000.
inline int16_t PolyphaseTap(const uint16_t* table, uint32_t fraction, const int16_t* taps) {
  const uint16_t* row = table + 4 * ((fraction >> 9) & (kPolyphaseRowCount - 1));
  const int64_t sum = int64_t{static_cast<int16_t>(row[0])} * taps[0] + int64_t{static_cast<int16_t>(row[1])} * taps[1] +
                      int64_t{static_cast<int16_t>(row[2])} * taps[2] + int64_t{static_cast<int16_t>(row[3])} * taps[3];
  return Clamp16(sum >> 15);
}

// o0 when the fraction is 0, else the low 16 bits of (o0 (65536 − f) + o1 f) >> 16 in 32 bits, which wraps.
inline int16_t LinearTap(uint32_t fraction, int16_t o0, int16_t o1) {
  if (fraction == 0) return o0;
  const uint32_t sum = static_cast<uint32_t>(o0) * (0x10000 - fraction) + static_cast<uint32_t>(o1) * fraction;
  return static_cast<int16_t>(sum >> 16);
}
}  // namespace AxDspHle
