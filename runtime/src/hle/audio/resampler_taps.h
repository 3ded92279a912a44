// The output taps over the four newest input samples, shared by the voice and Wii Remote resamplers.
#pragma once

#include <cstdint>

namespace AxDspHle {
// Rows of four s16 coefficients in a polyphase table; the row is the fraction's top 7 bits.
inline constexpr uint32_t kPolyphaseRowCount = 128;

// clamp16((c0·o0 + c1·o1 + c2·o2 + c3·o3) >> 15) summed in 64 bits, c0..c3 the row `fraction` >> 9 of `table`
// (kPolyphaseRowCount rows); `taps` holds o0..o3, oldest first. `fraction` is below 0x10000.
int16_t PolyphaseTap(const uint16_t* table, uint32_t fraction, const int16_t* taps);
// o0 when the fraction is 0, else the low 16 bits of (o0 (65536 − f) + o1 f) >> 16 in 32 bits.
int16_t LinearTap(uint32_t fraction, int16_t o0, int16_t o1);
}  // namespace AxDspHle
