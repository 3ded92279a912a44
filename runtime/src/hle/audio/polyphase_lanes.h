// The four-tap polyphase filter over a stretch, four outputs at a time.
#pragma once

#include <cstdint>

namespace AxDspHle {
// samples[k] := PolyphaseTap(table, fractions[k], input + offsets[k]) for k below `count`.
void FilterPolyphaseStretch(const int16_t* input, const uint16_t* table, const uint32_t* offsets,
                            const uint32_t* fractions, int16_t* samples, uint32_t count);
}  // namespace AxDspHle
