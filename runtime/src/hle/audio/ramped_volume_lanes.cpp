// AVX2 lanes: an s16 sample times a u16 volume fits in a signed 32-bit product, so mullo, an arithmetic shift and
// a clamp give the scalar rule exactly; the lane volumes wrap in 32 bits and are masked to 16, as the scalar ones.
#include "hle/audio/ramped_volume_lanes.h"

#include <immintrin.h>

#include "hle/audio/sample_arithmetic.h"

namespace AxDspHle {
namespace {
constexpr uint32_t kLanes = 8;

struct RampLanes {
  __m256i volumes;
  __m256i advance;

  RampLanes(uint32_t volume, uint32_t step)
      : volumes(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(volume)),
                                 _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(step)),
                                                    _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)))),
        advance(_mm256_set1_epi32(static_cast<int32_t>(step * kLanes))) {}

  // The scaled values of the next eight samples.
  __m256i Scale(const int16_t* samples) {
    const __m256i wide = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
    const __m256i gains = _mm256_and_si256(volumes, _mm256_set1_epi32(0xFFFF));
    volumes = _mm256_add_epi32(volumes, advance);
    const __m256i shifted = _mm256_srai_epi32(_mm256_mullo_epi32(wide, gains), 15);
    return _mm256_max_epi32(_mm256_min_epi32(shifted, _mm256_set1_epi32(32767)), _mm256_set1_epi32(-32768));
  }
};

uint32_t WholeLanes(uint32_t count) { return count - count % kLanes; }
}  // namespace

void ScaleByRampedVolume(int16_t* samples, uint32_t count, uint32_t volume, uint32_t step) {
  RampLanes ramp(volume, step);
  const uint32_t whole = WholeLanes(count);
  for (uint32_t k = 0; k < whole; k += kLanes) {
    const __m256i scaled = ramp.Scale(samples + k);
    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(scaled), _mm256_extracti128_si256(scaled, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + k), packed);
  }
  for (uint32_t k = whole; k < count; ++k) samples[k] = RampedVolume(samples[k], volume, step, k);
}

int16_t AddAtRampedVolume(const int16_t* samples, uint32_t count, uint32_t volume, uint32_t step, int32_t* buffer) {
  RampLanes ramp(volume, step);
  const uint32_t whole = WholeLanes(count);
  __m256i scaled = _mm256_setzero_si256();
  for (uint32_t k = 0; k < whole; k += kLanes) {
    scaled = ramp.Scale(samples + k);
    auto* lanes = reinterpret_cast<__m256i*>(buffer + k);
    _mm256_storeu_si256(lanes, _mm256_add_epi32(_mm256_loadu_si256(lanes), scaled));
  }
  int16_t last = static_cast<int16_t>(_mm256_extract_epi32(scaled, 7));
  for (uint32_t k = whole; k < count; ++k) {
    last = RampedVolume(samples[k], volume, step, k);
    buffer[k] = static_cast<int32_t>(static_cast<uint32_t>(buffer[k]) + static_cast<uint32_t>(last));
  }
  return last;
}
}  // namespace AxDspHle
