// Ring positions are taken modulo 4; input indexes past the stretch repeat its last sample.
#include "hle/audio/remote_resampler.h"

#include <algorithm>

#include "hle/audio/remote_voice_path.h"
#include "hle/audio/resampler_taps.h"

namespace AxDspHle {
// Steps a 16.16 position through the input, pulling samples into a four-slot ring and filtering
// one output from it per step. The fraction and ring are loaded from the record and stored back,
// so a voice's stretches must come in order.
uint32_t RemoteSampleCount(uint32_t count) { return count == 96 ? kRemoteFrameSamples : 6; }

uint32_t ResampleToRemoteRate(AXPBWii& record, const int16_t* samples, uint32_t count, const uint16_t* coefficients,
                              int16_t* out) {
  const uint32_t outCount = RemoteSampleCount(count);
  uint32_t fraction = record.words[kPBRemoteFraction];
  int16_t ring[4];
  for (uint32_t i = 0; i < 4; ++i) ring[i] = static_cast<int16_t>(record.words[kPBRemoteRing + i]);
  uint32_t write = 0;
  uint32_t input = 0;
  int16_t taps[4] = {};
  for (uint32_t k = 0; k < outCount; ++k) {
    fraction += kRemoteResampleRatio;
    // From fraction 0 the first output takes 5 inputs and leaves 0x5555; from 0xFFFF one takes 6.
    do {
      ring[write++ & 3] = samples[std::min(input++, count - 1)];
      fraction -= 0x10000;
    } while (fraction > 0xFFFF);
    for (uint32_t i = 0; i < 4; ++i) taps[i] = ring[(write + i) & 3];
    out[k] = coefficients != nullptr ? PolyphaseTap(coefficients, fraction, taps)
                                     : LinearTap(fraction, taps[0], taps[1]);
  }
  // Saved oldest first, which lets the next call start writing at slot 0.
  for (uint32_t i = 0; i < 4; ++i) record.words[kPBRemoteRing + i] = static_cast<uint16_t>(taps[i]);
  record.words[kPBRemoteFraction] = static_cast<uint16_t>(fraction);
  return outCount;
}
}  // namespace AxDspHle
