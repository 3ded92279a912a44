// Stage rules: envelope volume and step in 16-bit wrap; low-pass sums in wrapping 32 bits; biquad sums in 64 bits.
#include "hle/audio/voice_filters.h"

#include "hle/audio/ramped_volume_lanes.h"

namespace AxDspHle {
namespace {
// Runs three stages over a block of samples in place, with the parameters and running state held
// in the voice's record. Each stage loads its state into locals, works through the block and
// stores the state back, so consecutive calls continue one signal without a seam.
int64_t Signed(const AXPBWii& record, uint32_t index) { return static_cast<int16_t>(record.words[index]); }
}  // namespace

// The third term adds one only when the quotient is odd, which sends ties to the even neighbour:
// 0x2000 (0.5) gives 0x3FFF >> 14 = 0, and 0x6000 (1.5) gives 0x8000 >> 14 = 2.
int64_t RoundBiquadAccumulator(int64_t acc) { return (acc + 0x1FFF + ((acc >> 14) & 1)) >> 14; }

void ApplyEnvelope(AXPBWii& record, int16_t* samples, uint32_t count) {
  uint32_t volume = record.words[kPBEnvelopeVolume];
  uint32_t step = record.words[kPBEnvelopeStep];
  ScaleByRampedVolume(samples, count, volume, step);
  // The wrap makes a step of 0xFFFF act as -1: volume 0x8000 over 96 samples ends at 0x7FA0.
  record.words[kPBEnvelopeVolume] = static_cast<uint16_t>(volume + count * step);
}

void ApplyLowPass(AXPBWii& record, int16_t* samples, uint32_t count) {
  if (record.words[kPBLowPassOn] != 0) RunOnePole(record, kPBLowPassY, samples, count);
}

void ApplyBiquad(AXPBWii& record, int16_t* samples, uint32_t count) {
  if (record.words[kPBBiquadOn] != 0) RunBiquad(record, kPBBiquadHistory, kPBBiquadCoefficients, samples, count);
}

void RunOnePole(AXPBWii& record, uint32_t stateWord, int16_t* samples, uint32_t count) {
  int32_t y = static_cast<int16_t>(record.words[stateWord]);
  uint32_t a = record.words[stateWord + 1];
  int32_t b = static_cast<int16_t>(record.words[stateWord + 2]);
  for (uint32_t k = 0; k < count; ++k) {
    // 32-bit arithmetic that wraps.
    uint32_t sum = static_cast<uint32_t>(samples[k]) * a + static_cast<uint32_t>(y) * static_cast<uint32_t>(b);
    // The clamped output, not the raw sum, feeds the next sample. Gains are in units of 1/32768,
    // and `a` is unsigned, so 0x8000 there means exactly one.
    y = Clamp16(static_cast<int32_t>(sum) >> 15);
    samples[k] = static_cast<int16_t>(y);
  }
  record.words[stateWord] = static_cast<uint16_t>(y);
}

void RunBiquad(AXPBWii& record, uint32_t historyWord, uint32_t coefficientWord, int16_t* samples, uint32_t count) {
  int64_t c[5];
  for (uint32_t i = 0; i < 5; ++i) c[i] = Signed(record, coefficientWord + i);
  int64_t x1 = Signed(record, historyWord);
  int64_t x2 = Signed(record, historyWord + 1);
  int64_t y1 = Signed(record, historyWord + 2);
  int64_t y2 = Signed(record, historyWord + 3);
  for (uint32_t k = 0; k < count; ++k) {
    int64_t x = samples[k];
    int64_t y = Clamp16(RoundBiquadAccumulator(c[0] * x + c[1] * x1 + c[2] * x2 + c[3] * y1 + c[4] * y2));
    // The older value moves first; the other order would lose x1 before x2 has taken it.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    samples[k] = static_cast<int16_t>(y);
  }
  const int64_t history[4] = {x1, x2, y1, y2};
  for (uint32_t i = 0; i < 4; ++i) record.words[historyWord + i] = static_cast<uint16_t>(history[i]);
}
}  // namespace AxDspHle
