// The scalar sample rules the mixer's stages share: saturation to 16 bits and the ramped volume.
#pragma once

#include <algorithm>
#include <cstdint>

namespace AxDspHle {
inline int16_t Clamp16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767)); }

// clamp16((sample * ((volume + k * step) mod 65536)) >> 15), the volume rule of the envelope and the buses.
inline int16_t RampedVolume(int16_t sample, uint32_t volume, uint32_t step, uint32_t k) {
  return Clamp16((sample * static_cast<int32_t>((volume + k * step) & 0xFFFF)) >> 15);
}
}  // namespace AxDspHle
