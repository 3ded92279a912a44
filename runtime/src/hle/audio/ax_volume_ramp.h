// The 96-step volume ramp of the aux and output commands, and the ramped mix of a returned block.
#pragma once

#include <array>
#include <cstdint>

#include "hle/audio/ax_mix_buffers.h"

namespace AxDspHle {
using VolumeRamp = std::array<uint16_t, kMixSamples>;

// Gains from one step above `previous` to `target`, in single precision with the block structure the result
// depends on (blocks of 16 samples, one fused multiply-add per lane start).
VolumeRamp BuildVolumeRamp(uint16_t previous, uint16_t target);
// destination[k] += (samples[k] * ramp[k]) >> 15, the product in 64 bits, the sum wrapping in 32.
void MixWithRamp(int32_t* destination, const int32_t* samples, const VolumeRamp& ramp);
// (sample * gain) >> 15 on the 64-bit product, low 32 bits.
inline int32_t ScaleByGain(int32_t sample, uint32_t gain) {
  return static_cast<int32_t>((int64_t{sample} * gain) >> 15);
}
}  // namespace AxDspHle
