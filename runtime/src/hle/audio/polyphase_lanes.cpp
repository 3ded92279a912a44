// AVX2 lanes: one output per 64-bit lane. pmaddwd gives the two pair sums of an output exactly, except that a pair
// of -32768 x -32768 products (2^31) wraps to INT32_MIN, a value no pair can otherwise take; such a group is
// filtered by the scalar rule. The pair sums are halved before they are added so the sum stays in 32 bits:
// floor((p0 + p1) / 2) = (p0 >> 1) + (p1 >> 1) + (p0 & p1 & 1); a further shift by 14 and a saturating pack give
// clamp16((p0 + p1) >> 15).
#include "hle/audio/polyphase_lanes.h"

#include <immintrin.h>

#include <cstring>

#include "hle/audio/resampler_taps.h"

namespace AxDspHle {
namespace {
constexpr uint32_t kLanes = 4;

int64_t Load64(const void* at) {
  int64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

const uint16_t* Row(const uint16_t* table, uint32_t fraction) {
  return table + 4 * ((fraction >> 9) & (kPolyphaseRowCount - 1));
}
}  // namespace

void FilterPolyphaseStretch(const int16_t* input, const uint16_t* table, const uint32_t* offsets,
                            const uint32_t* fractions, int16_t* samples, uint32_t count) {
  const __m256i wrapped = _mm256_set1_epi32(INT32_MIN);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  uint32_t k = 0;
  for (; k + kLanes <= count; k += kLanes) {
    const __m256i taps = _mm256_setr_epi64x(Load64(input + offsets[k]), Load64(input + offsets[k + 1]),
                                            Load64(input + offsets[k + 2]), Load64(input + offsets[k + 3]));
    const __m256i rows =
        _mm256_setr_epi64x(Load64(Row(table, fractions[k])), Load64(Row(table, fractions[k + 1])),
                           Load64(Row(table, fractions[k + 2])), Load64(Row(table, fractions[k + 3])));
    const __m256i pairs = _mm256_madd_epi16(taps, rows);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(pairs, wrapped)) != 0) {
      for (uint32_t i = k; i < k + kLanes; ++i) samples[i] = PolyphaseTap(table, fractions[i], input + offsets[i]);
      continue;
    }
    const __m256i halves = _mm256_srai_epi32(pairs, 1);
    const __m256i carry = _mm256_and_si256(_mm256_and_si256(pairs, _mm256_srli_epi64(pairs, 32)), one);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(halves, _mm256_srli_epi64(halves, 32)), carry);
    const __m256i shifted = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(sum, 14), evenLanes);
    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(shifted), _mm256_castsi256_si128(shifted));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + k), packed);
  }
  for (; k < count; ++k) samples[k] = PolyphaseTap(table, fractions[k], input + offsets[k]);
}
}  // namespace AxDspHle
