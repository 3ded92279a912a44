// Built with contraction off: the only fused operation is the explicit std::fma of each lane's start.
#include "hle/audio/ax_volume_ramp.h"

#include <cmath>

namespace AxDspHle {
namespace {
// Builds per-sample gains that glide between two volumes, and adds samples scaled by them to a
// bus. The ramp keeps 16 lane values and moves them a sixth of the distance per block, so rounding
// depends on this order of additions.
constexpr uint32_t kLanes = 16;
constexpr float kOneNinetySixth = 0.010416667f;
constexpr float kOneSixth = 0.16666667f;

// Truncation toward zero, saturated to [0, 65535].
uint16_t ToGain(float value) {
  // Rounding can leave the end of a fade to 0 slightly negative; this keeps it from wrapping to a
  // large gain.
  if (!(value > 0.0f)) return 0;
  if (value >= 65535.0f) return 65535;
  return static_cast<uint16_t>(static_cast<int32_t>(value));
}
}  // namespace

VolumeRamp BuildVolumeRamp(uint16_t previous, uint16_t target) {
  const float p = static_cast<float>(previous);
  const float d = static_cast<float>(target) - p;
  const float w = d * kOneNinetySixth;
  const float sixth = d * kOneSixth;
  float base[kLanes];
  for (uint32_t k = 0; k < kLanes; ++k) base[k] = std::fma(w, static_cast<float>(k), p);
  VolumeRamp ramp{};
  for (uint32_t block = 0; block < 5; ++block) {
    for (uint32_t k = 0; k < kLanes; ++k) ramp[block * kLanes + k] = ToGain(base[k] + w);
    if (block < 4) {
      for (float& lane : base) lane = lane + sixth;
    }
  }
  // The last block adds both steps as one sum, which may round differently from adding them in
  // turn.
  const float last = sixth + w;
  for (uint32_t k = 0; k < kLanes; ++k) ramp[5 * kLanes + k] = ToGain(base[k] + last);
  return ramp;
}

void MixWithRamp(int32_t* destination, const int32_t* samples, const VolumeRamp& ramp) {
  for (uint32_t k = 0; k < kMixSamples; ++k) {
    // Unsigned addition makes the wrap well defined.
    destination[k] =
        static_cast<int32_t>(static_cast<uint32_t>(destination[k]) + static_cast<uint32_t>(ScaleByGain(samples[k], ramp[k])));
  }
}
}  // namespace AxDspHle
