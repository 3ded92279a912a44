// Ring positions are taken modulo 4; the write position starts at 4, so the record's oldest sample is at 0.
#include "hle/audio/voice_resampler.h"

#include <algorithm>

#include "hle/audio/voice_filters.h"

namespace AxDspHle {
namespace {
constexpr uint32_t kRingSize = 4;
constexpr uint32_t kPolyphaseTableValues = 512;
constexpr uint32_t kPolyphaseTableCount = 4;
constexpr uint32_t kOne = 0x10000;

void StoreRing(AXPBWii& record, const int16_t* oldestFirst) {
  for (uint32_t i = 0; i < kRingSize; ++i) record.words[kPBResampleRing + i] = static_cast<uint16_t>(oldestFirst[i]);
}
}  // namespace

int16_t InterpolateFourTaps(const int16_t* o, uint32_t fraction, const uint16_t* table) {
  if (table != nullptr) {
    const uint16_t* row = table + 4 * (fraction >> 9);
    int64_t sum = 0;
    for (uint32_t i = 0; i < kRingSize; ++i) sum += int64_t{static_cast<int16_t>(row[i])} * o[i];
    return Clamp16(sum >> 15);
  }
  if (fraction == 0) return o[0];
  // 32-bit arithmetic that wraps; the low 16 bits of the shifted sum.
  const uint32_t sum = static_cast<uint32_t>(o[0]) * (kOne - fraction) + static_cast<uint32_t>(o[1]) * fraction;
  return static_cast<int16_t>(sum >> 16);
}

void ResampleVoice(AXPBWii& record, Accelerator& accelerator, const uint16_t* coefficients, int16_t* samples,
                   uint32_t count) {
  const uint32_t type = record.words[kPBConversionType];
  if (type >= 2) {
    for (uint32_t k = 0; k < count; ++k) samples[k] = static_cast<int16_t>(accelerator.ReadSample());
    StoreRing(record, samples + count - kRingSize);
    return;
  }
  const uint32_t select = record.words[kPBPolyphaseTable];
  const uint16_t* table = type == 0 && coefficients != nullptr && select < kPolyphaseTableCount
                              ? coefficients + kPolyphaseTableValues * select
                              : nullptr;
  const uint32_t ratio = std::min(record.Pair(kPBResampleRatio), kMaxResampleRatio);
  uint32_t fraction = record.words[kPBResampleFraction];
  int16_t ring[kRingSize];
  for (uint32_t i = 0; i < kRingSize; ++i) ring[i] = static_cast<int16_t>(record.words[kPBResampleRing + i]);
  uint32_t write = 0;
  int16_t o[kRingSize] = {ring[0], ring[1], ring[2], ring[3]};
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t position = fraction + ratio;
    if (position >= kOne) {
      const uint32_t fetch = ((position - kOne) >> 16) + 1;
      for (uint32_t i = 0; i < fetch; ++i) ring[write++ % kRingSize] = static_cast<int16_t>(accelerator.ReadSample());
      position -= fetch * kOne;
    }
    fraction = position;
    for (uint32_t i = 0; i < kRingSize; ++i) o[i] = ring[(write + i) % kRingSize];
    samples[k] = InterpolateFourTaps(o, fraction, table);
  }
  StoreRing(record, o);
  record.words[kPBResampleFraction] = static_cast<uint16_t>(fraction);
}
}  // namespace AxDspHle
