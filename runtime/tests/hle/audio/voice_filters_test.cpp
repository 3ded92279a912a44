// The envelope, low-pass and biquad stages: values worked out by hand and the histories they leave.
#include "hle/audio/voice_filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
using AxDspHle::AXPBWii;

// The samples come in by value and the stage works on that copy in place, while pb is a reference,
// so parameter words that a stage changes carry over into the next call.
std::vector<int16_t> Filtered(void (*stage)(AXPBWii&, int16_t*, uint32_t), AXPBWii& pb, std::vector<int16_t> samples) {
  stage(pb, samples.data(), static_cast<uint32_t>(samples.size()));
  return samples;
}

TEST(VoiceFiltersTest, EnvelopeScalesByAWrappingVolume) {
  AXPBWii pb;
  // A volume of 0x8000 is unity: 32767 * 0x8000 >> 15 = 32767, so even a full-scale sample passes
  // unchanged. The step has not been set yet, so the volume stays put.
  pb.words[AxDspHle::kPBEnvelopeVolume] = 0x8000;
  EXPECT_EQ(Filtered(AxDspHle::ApplyEnvelope, pb, {100, -7, 32767}), (std::vector<int16_t>{100, -7, 32767}));
  EXPECT_EQ(pb.words[AxDspHle::kPBEnvelopeVolume], 0x8000);

  pb.words[AxDspHle::kPBEnvelopeVolume] = 0xFFFF;
  pb.words[AxDspHle::kPBEnvelopeStep] = 1;
  // 32767 * 0xFFFF >> 15 saturates; the second sample's volume has wrapped to 0.
  EXPECT_EQ(Filtered(AxDspHle::ApplyEnvelope, pb, {32767, 1000, 1000}), (std::vector<int16_t>{32767, 0, 0}));
  // The three samples used the volumes 0xFFFF, 0 and 1, and the word keeps the next one. The third
  // sample is 1000 * 1 >> 15 = 0.
  EXPECT_EQ(pb.words[AxDspHle::kPBEnvelopeVolume], 2);
  pb.words[AxDspHle::kPBEnvelopeVolume] = 0xFFFF;
  // The negative side saturates too: -32768 * 0xFFFF >> 15 = -65535, which is held at -32768.
  EXPECT_EQ(Filtered(AxDspHle::ApplyEnvelope, pb, {-32768}), (std::vector<int16_t>{-32768}));
}

TEST(VoiceFiltersTest, LowPassFollowsItsHistory) {
  AXPBWii pb;
  pb.words[AxDspHle::kPBLowPassA] = 0x7FFF;
  EXPECT_EQ(Filtered(AxDspHle::ApplyLowPass, pb, {32767}), (std::vector<int16_t>{32767})) << "off leaves samples";
  pb.words[AxDspHle::kPBLowPassOn] = 1;
  // B is still 0, so nothing feeds back and each output is x * 0x7FFF >> 15, rounded down: 32767
  // gives 32766, and 1 gives 0.
  EXPECT_EQ(Filtered(AxDspHle::ApplyLowPass, pb, {32767, -32768, 1}), (std::vector<int16_t>{32766, -32767, 0}));
  EXPECT_EQ(pb.words[AxDspHle::kPBLowPassY], 0);

  pb.words[AxDspHle::kPBLowPassA] = 0x4000;
  pb.words[AxDspHle::kPBLowPassB] = 0x4000;
  // The seeded history counts in the first output: 0x1000 * 0x4000 >> 15 = 2048 of the 6144, with
  // 4096 from the sample.
  pb.words[AxDspHle::kPBLowPassY] = 0x1000;
  // (0x2000 * 0x4000 + 0x1000 * 0x4000) >> 15, then (0 + 6144 * 0x4000) >> 15.
  EXPECT_EQ(Filtered(AxDspHle::ApplyLowPass, pb, {0x2000, 0}), (std::vector<int16_t>{6144, 3072}));
  EXPECT_EQ(pb.words[AxDspHle::kPBLowPassY], 3072);

  // 32767 * 0xFFFF + 32767 * 32767 passes 2^31 and wraps negative.
  pb.words[AxDspHle::kPBLowPassA] = 0xFFFF;
  pb.words[AxDspHle::kPBLowPassB] = 0x7FFF;
  pb.words[AxDspHle::kPBLowPassY] = 0x7FFF;
  // The wrapped sum is -1073905662; shifted right by 15 it is -32773, which saturates to -32768.
  EXPECT_EQ(Filtered(AxDspHle::ApplyLowPass, pb, {32767}), (std::vector<int16_t>{-32768}));
}

TEST(VoiceFiltersTest, BiquadAccumulatorsRoundToNearestEven) {
  // The accumulator has 14 fraction bits, so 1 << 13 is one half. Ties go to the even neighbour:
  // 0.5 gives 0, 1.5 and 2.5 both give 2. One unit past a half rounds up to 1.
  const struct {
    int64_t acc;
    int64_t expected;
  } rows[] = {
      {3 << 13, 2}, {1 << 13, 0}, {5 << 13, 2}, {-(3 << 13), -2}, {-(1 << 13), 0}, {(1 << 13) + 1, 1}, {0x4000, 1},
  };
  for (const auto& row : rows) EXPECT_EQ(AxDspHle::RoundBiquadAccumulator(row.acc), row.expected) << row.acc;
}

TEST(VoiceFiltersTest, BiquadRunsOverItsHistoryAndLeavesTheNewOne) {
  AXPBWii pb;
  pb.words[AxDspHle::kPBBiquadOn] = 1;
  pb.words[AxDspHle::kPBBiquadCoefficients] = 0x4000;
  pb.words[AxDspHle::kPBBiquadCoefficients + 1] = 0x2000;
  pb.words[AxDspHle::kPBBiquadCoefficients + 3] = static_cast<uint16_t>(-0x2000);
  // The history words are the last two inputs, newest first, then the last two outputs, newest
  // first. Coefficient words 0, 1 and 3 weigh the current input, the previous input and the
  // previous output.
  pb.words[AxDspHle::kPBBiquadHistory] = 100;
  pb.words[AxDspHle::kPBBiquadHistory + 2] = 40;
  // (0x4000 * 200 + 0x2000 * 100 - 0x2000 * 40) / 2^14 = 230, then (0x4000 * 32767 + 0x2000 * 200 - 0x2000 * 230)
  // / 2^14 = 32752.
  EXPECT_EQ(Filtered(AxDspHle::ApplyBiquad, pb, {200, 32767}), (std::vector<int16_t>{230, 32752}));
  EXPECT_EQ(pb.words[AxDspHle::kPBBiquadHistory], 32767);
  EXPECT_EQ(pb.words[AxDspHle::kPBBiquadHistory + 1], 200);
  EXPECT_EQ(pb.words[AxDspHle::kPBBiquadHistory + 2], 32752);
  EXPECT_EQ(pb.words[AxDspHle::kPBBiquadHistory + 3], 230);
  // A gain of 2 saturates.
  pb.words[AxDspHle::kPBBiquadCoefficients] = 0x7FFF;
  // With these two terms cleared, the history left by the run above cannot affect the result.
  pb.words[AxDspHle::kPBBiquadCoefficients + 1] = 0;
  pb.words[AxDspHle::kPBBiquadCoefficients + 3] = 0;
  EXPECT_EQ(Filtered(AxDspHle::ApplyBiquad, pb, {-32768}), (std::vector<int16_t>{-32768}));
}
}  // namespace
