// The stretch's input is fetched in one block first: the ring, oldest first, then every sample the stretch
// consumes; an output's four taps start at the count fetched up to and including it.
#include "hle/audio/voice_resampler.h"

#include <immintrin.h>

#include <algorithm>

#include "hle/audio/polyphase_lanes.h"
#include "hle/audio/resampler_taps.h"

namespace AxDspHle {
namespace {
constexpr uint32_t kRingSize = 4;
constexpr uint32_t kPolyphaseTableValues = 512;
constexpr uint32_t kPolyphaseTableCount = 4;
constexpr uint32_t kMaxStretch = 96;
// The most a stretch can fetch: the fraction below one plus the stretch at the capped ratio.
constexpr uint32_t kMaxFetched = (0xFFFF + kMaxStretch * uint64_t{kMaxResampleRatio}) >> 16;

void StoreRing(AXPBWii& record, const int16_t* oldestFirst) {
  for (uint32_t i = 0; i < kRingSize; ++i) record.words[kPBResampleRing + i] = static_cast<uint16_t>(oldestFirst[i]);
}

// Where each output of the stretch reads: the offset in the input (ring then fetched samples) of its oldest
// sample and its fraction. Output k is at f + (k + 1)·R, which stays below 2^32 for a stretch at the capped ratio;
// its whole part counts the samples fetched up to it.
void PlaceOutputs(uint32_t ratio, uint32_t fraction, uint32_t* offsets, uint32_t* fractions, uint32_t count) {
  const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(8 * ratio));
  __m256i positions = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(fraction)),
                                       _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(ratio)),
                                                          _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8)));
  uint32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + k), _mm256_srli_epi32(positions, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(fractions + k),
                        _mm256_and_si256(positions, _mm256_set1_epi32(0xFFFF)));
    positions = _mm256_add_epi32(positions, step);
  }
  for (; k < count; ++k) {
    const uint32_t position = fraction + (k + 1) * ratio;
    offsets[k] = position >> 16;
    fractions[k] = position & 0xFFFF;
  }
}
}  // namespace

int16_t InterpolateFourTaps(const int16_t* o, uint32_t fraction, const uint16_t* table) {
  return table != nullptr ? PolyphaseTap(table, fraction, o) : LinearTap(fraction, o[0], o[1]);
}

void ResampleVoice(AXPBWii& record, Accelerator& accelerator, const uint16_t* coefficients, int16_t* samples,
                   uint32_t count) {
  // A longer stretch runs as stretches of kMaxStretch: the record carries everything from one to the next.
  for (; count > kMaxStretch; count -= kMaxStretch, samples += kMaxStretch) {
    ResampleVoice(record, accelerator, coefficients, samples, kMaxStretch);
  }
  const uint32_t type = record.words[kPBConversionType];
  if (type >= 2) {
    accelerator.ReadSamples(samples, count);
    StoreRing(record, samples + count - kRingSize);
    return;
  }
  const uint32_t select = record.words[kPBPolyphaseTable];
  const uint16_t* table = type == 0 && coefficients != nullptr && select < kPolyphaseTableCount
                              ? coefficients + kPolyphaseTableValues * select
                              : nullptr;
  const uint32_t ratio = std::min(record.Pair(kPBResampleRatio), kMaxResampleRatio);
  uint32_t fraction = record.words[kPBResampleFraction];
  int16_t input[kRingSize + kMaxFetched];
  for (uint32_t i = 0; i < kRingSize; ++i) input[i] = static_cast<int16_t>(record.words[kPBResampleRing + i]);
  const uint32_t fetched = (fraction + count * ratio) >> 16;
  accelerator.ReadSamples(input + kRingSize, fetched);
  uint32_t offsets[kMaxStretch];
  uint32_t fractions[kMaxStretch];
  PlaceOutputs(ratio, fraction, offsets, fractions, count);
  if (count != 0) fraction = fractions[count - 1];
  if (table != nullptr) {
    FilterPolyphaseStretch(input, table, offsets, fractions, samples, count);
  } else {
    for (uint32_t k = 0; k < count; ++k) samples[k] = LinearTap(fractions[k], input[offsets[k]], input[offsets[k] + 1]);
  }
  StoreRing(record, input + (count != 0 ? offsets[count - 1] : 0));
  record.words[kPBResampleFraction] = static_cast<uint16_t>(fraction);
}
}  // namespace AxDspHle
