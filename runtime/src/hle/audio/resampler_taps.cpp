// Both taps read the ring oldest first; the polyphase sum cannot overflow 64 bits.
#include "hle/audio/resampler_taps.h"

#include "hle/audio/voice_filters.h"

namespace AxDspHle {
int16_t PolyphaseTap(const uint16_t* table, uint32_t fraction, const int16_t* taps) {
  const uint16_t* row = table + 4 * ((fraction >> 9) & (kPolyphaseRowCount - 1));
  int64_t sum = 0;
  for (uint32_t i = 0; i < 4; ++i) sum += int64_t{static_cast<int16_t>(row[i])} * taps[i];
  return Clamp16(sum >> 15);
}

int16_t LinearTap(uint32_t fraction, int16_t o0, int16_t o1) {
  if (fraction == 0) return o0;
  const uint32_t sum = static_cast<uint32_t>(o0) * (0x10000 - fraction) + static_cast<uint32_t>(o1) * fraction;
  return static_cast<int16_t>(static_cast<int32_t>(sum) >> 16);
}
}  // namespace AxDspHle
