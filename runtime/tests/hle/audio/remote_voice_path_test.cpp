// The Wii Remote path of a voice: the remote filter, the resampler's input counts and taps, the eight remote
// buffers and the record words it leaves behind.
#include "hle/audio/remote_voice_path.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "hle/audio/remote_resampler.h"

namespace {
using AxDspHle::AXPBWii;

struct RemoteBuffers {
  std::array<std::array<int32_t, 18>, 8> samples{};
  std::array<int32_t*, 8> pointers{};
  RemoteBuffers() {
    for (size_t i = 0; i < samples.size(); ++i) pointers[i] = samples[i].data();
  }
};

std::vector<int16_t> Ramp(uint32_t count, int16_t step) {
  std::vector<int16_t> samples(count);
  for (uint32_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(step * static_cast<int32_t>(i));
  return samples;
}

AXPBWii RemoteOn(uint16_t mixControl) {
  AXPBWii pb;
  pb.words[112] = 1;
  pb.words[113] = mixControl;
  return pb;
}

// Input sample i is 64 i. After output k has taken its samples, the newest taken has index g - 1 and the linear tap
// is 64 (g - 4) + (64 f >> 16) = 64 (g - 4) + (f >> 10). From fraction 0 the outputs take 5, 5, 5, 6, 5, 5, 6, ...
// samples (g = 5, 10, 15, 21, ...) and the fraction goes 0x5555, 0xAAAA, 0xFFFF, 0x5554, ... down to 0xFFFA.
TEST(RemoteResamplerTest, NinetySixSamplesGiveEighteenWithTheirInputCountsAndLinearTaps) {
  AXPBWii pb;
  const std::vector<int16_t> in = Ramp(96, 64);
  int16_t out[18] = {};
  ASSERT_EQ(AxDspHle::ResampleToRemoteRate(pb, in.data(), 96, nullptr, out), 18u);
  const int16_t expected[18] = {85,   426,  767,  1109, 1450, 1791, 2133, 2474, 2815,
                                3157, 3498, 3839, 4181, 4522, 4863, 5205, 5546, 5887};
  for (uint32_t k = 0; k < 18; ++k) EXPECT_EQ(out[k], expected[k]) << k;
  EXPECT_EQ(pb.words[138], 0xFFFA);
  // 95 samples taken: the ring holds inputs 91 to 94, oldest first.
  EXPECT_EQ((std::array<uint16_t, 4>{pb.words[139], pb.words[140], pb.words[141], pb.words[142]}),
            (std::array<uint16_t, 4>{91 * 64, 92 * 64, 93 * 64, 94 * 64}));

  // The next stretch continues at 0xFFFA: 0xFFFA + 0x55555 takes six samples (inputs 0 to 5) and leaves 0x554F, so
  // the first tap is 64 * 2 + (0x554F >> 10) = 149.
  ASSERT_EQ(AxDspHle::ResampleToRemoteRate(pb, in.data(), 96, nullptr, out), 18u);
  EXPECT_EQ(out[0], 149);
}

TEST(RemoteResamplerTest, ThirtyTwoSamplesGiveSix) {
  AXPBWii pb;
  // From 0xF000 the six outputs take 6, 5, 5, 6, 5, 5 samples, all 32, and leave 0xF000 + 6 * 0x55555 - 32 * 0x10000.
  pb.words[138] = 0xF000;
  const std::vector<int16_t> in = Ramp(32, 64);
  int16_t out[18] = {};
  ASSERT_EQ(AxDspHle::ResampleToRemoteRate(pb, in.data(), 32, nullptr, out), 6u);
  EXPECT_EQ(pb.words[138], 0xEFFE);
  // First output: g = 6 after 0xF000 + 0x55555 - 6 * 0x10000 = 0x4555, so 64 * 2 + (0x4555 >> 10) = 145.
  EXPECT_EQ(out[0], 145);
  EXPECT_EQ(pb.words[139], 28 * 64);
  EXPECT_EQ(pb.words[142], 31 * 64);
}

// Row r of the table's first 128 rows is {256 r, 0, 0, 0}: with every input 128 the tap is (256 r * 128) >> 15 = r,
// the row the fraction selects. The rows of the other tables are all 0x7FFF and must not be read.
TEST(RemoteResamplerTest, PolyphaseTapsUseTheRowOfTheFractionInTheFirstTable) {
  std::array<uint16_t, 2048> table;
  table.fill(0x7FFF);
  for (uint32_t r = 0; r < 128; ++r) {
    table[4 * r] = static_cast<uint16_t>(256 * r);
    table[4 * r + 1] = table[4 * r + 2] = table[4 * r + 3] = 0;
  }
  AXPBWii pb;
  pb.words[139] = pb.words[140] = pb.words[141] = pb.words[142] = 128;
  const std::vector<int16_t> in(96, 128);
  int16_t out[18] = {};
  AxDspHle::ResampleToRemoteRate(pb, in.data(), 96, table.data(), out);
  // Fractions 0x5555, 0xAAAA, 0xFFFF, 0x5554, ... 0xFFFA: rows 42, 85 and 127 in turn.
  const int16_t rows[3] = {42, 85, 127};
  for (uint32_t k = 0; k < 18; ++k) EXPECT_EQ(out[k], rows[k % 3]) << k;

  // Four taps of 32767 with coefficients 0x7FFF sum to 4 * 32767 * 32767 >> 15, which saturates.
  for (uint16_t& c : table) c = 0x7FFF;
  const std::vector<int16_t> loud(96, 32767);
  AxDspHle::ResampleToRemoteRate(pb, loud.data(), 96, table.data(), out);
  EXPECT_EQ(out[17], 32767);
}

TEST(RemoteVoicePathTest, RemoteOutputOffLeavesEverythingAlone) {
  AXPBWii pb = RemoteOn(0xFFFF);
  pb.words[112] = 0;
  for (uint32_t w = 113; w <= 152; ++w) pb.words[w] = static_cast<uint16_t>(0x1111 * (w & 7));
  const AXPBWii before = pb;
  std::vector<int16_t> samples(96, 5000);
  RemoteBuffers buffers;
  AxDspHle::MixIntoRemotes(pb, samples.data(), 96, buffers.pointers.data(), nullptr, true);
  EXPECT_EQ(pb.words, before.words);
  EXPECT_EQ(samples, std::vector<int16_t>(96, 5000));
  for (const auto& buffer : buffers.samples) EXPECT_EQ(buffer, (std::array<int32_t, 18>{}));
}

// A constant input of 1000 gives remote samples of 1000 once the ring is full, which it is after the first five.
TEST(RemoteVoicePathTest, FieldsChooseOffConstantOrRampingVolumesPerBuffer) {
  // remote0: 1 (constant), remoteAux0: 3 (ramping), remote1: 0, remoteAux1: 2 (ramping), remote3: 1.
  AXPBWii pb = RemoteOn(1 | (3 << 2) | (0 << 4) | (2 << 6) | (1 << 12));
  for (uint32_t buffer = 0; buffer < 8; ++buffer) {
    pb.words[114 + 2 * buffer] = 0x4000;
    pb.words[115 + 2 * buffer] = 0x100;
  }
  std::vector<int16_t> samples(96, 1000);
  RemoteBuffers buffers;
  buffers.samples[6].fill(-10);
  AxDspHle::MixIntoRemotes(pb, samples.data(), 96, buffers.pointers.data(), nullptr, false);

  // Constant: 1000 * 0x4000 >> 15 = 500 each, the volume stays despite its step.
  EXPECT_EQ(buffers.samples[0], (std::array<int32_t, 18>{500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500,
                                                         500, 500, 500, 500, 500, 500}));
  EXPECT_EQ(pb.words[114], 0x4000);
  EXPECT_EQ(pb.words[130], 500);
  // Ramping: sample k at 0x4000 + 0x100 k; k = 17 gives 1000 * 0x5100 >> 15 = 632. The volume ends at
  // 0x4000 + 18 * 0x100.
  for (uint32_t buffer : {1u, 3u}) {
    EXPECT_EQ(buffers.samples[buffer][0], 500) << buffer;
    EXPECT_EQ(buffers.samples[buffer][1], 507) << buffer;  // 1000 * 0x4100 >> 15
    EXPECT_EQ(buffers.samples[buffer][17], 632) << buffer;
    EXPECT_EQ(pb.words[114 + 2 * buffer], 0x5200) << buffer;
  }
  // Last values: the main buffers at 130 to 133, the aux buffers at 134 to 137.
  EXPECT_EQ(pb.words[134], 632);
  EXPECT_EQ(pb.words[135], 632);
  EXPECT_EQ(pb.words[133], 500);
  EXPECT_EQ(buffers.samples[6][0], 490);
  for (uint32_t buffer : {2u, 4u, 5u, 7u}) {
    EXPECT_EQ(buffers.samples[buffer], (std::array<int32_t, 18>{})) << buffer;
    EXPECT_EQ(pb.words[114 + 2 * buffer], 0x4000) << buffer;
  }
  EXPECT_EQ(pb.words[131], 0);
  EXPECT_EQ(pb.words[132], 0);
}

struct FilterCase {
  const char* what;
  uint16_t filterType;
  bool biquadSwitch;
  int32_t remoteSample;
  std::array<uint16_t, 4> historyAfter;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }

class RemoteFilterTest : public testing::TestWithParam<FilterCase> {};

// Input 2000 everywhere. History words 144 to 147 start at 7, 0x4000, 0, 9 (one-pole y, a, b); the biquad's
// coefficients at 148 to 152 are b0 = 0x2000 (half) and zeros, the voice's own biquad words 103 to 111 hold others.
TEST_P(RemoteFilterTest, RunsOnlyWithTheBiquadSwitchAndItsType) {
  const FilterCase& c = GetParam();
  AXPBWii pb = RemoteOn(1);
  pb.words[114] = 0x8000;
  pb.words[143] = c.filterType;
  pb.words[144] = 7;
  pb.words[145] = 0x4000;
  pb.words[146] = 0;
  pb.words[147] = 9;
  pb.words[148] = 0x2000;
  for (uint32_t w = 103; w <= 111; ++w) pb.words[w] = 0x3000;
  std::vector<int16_t> samples(96, 2000);
  RemoteBuffers buffers;
  AxDspHle::MixIntoRemotes(pb, samples.data(), 96, buffers.pointers.data(), nullptr, c.biquadSwitch);
  EXPECT_EQ(buffers.samples[0][17], c.remoteSample);
  EXPECT_EQ(samples[95], c.remoteSample) << "the filter works in place";
  EXPECT_EQ((std::array<uint16_t, 4>{pb.words[144], pb.words[145], pb.words[146], pb.words[147]}), c.historyAfter);
  for (uint32_t w = 103; w <= 111; ++w) EXPECT_EQ(pb.words[w], 0x3000) << w;
}

INSTANTIATE_TEST_SUITE_P(
    Types, RemoteFilterTest,
    testing::Values(
        FilterCase{"biquad switch off", 2, false, 2000, {7, 0x4000, 0, 9}},
        FilterCase{"type 0", 0, true, 2000, {7, 0x4000, 0, 9}},
        // 2000 * 0x2000 / 2^14 = 1000; history x1 = x2 = 2000, y1 = y2 = 1000.
        FilterCase{"biquad", 2, true, 1000, {2000, 2000, 1000, 1000}},
        // y = (2000 * 0x4000 + y * 0) >> 15 = 1000; only y is written back.
        FilterCase{"one-pole", 1, true, 1000, {1000, 0x4000, 0, 9}},
        FilterCase{"one-pole for any other type", 0xFFFF, true, 1000, {1000, 0x4000, 0, 9}}));
}  // namespace
