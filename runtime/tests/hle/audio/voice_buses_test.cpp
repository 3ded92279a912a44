// The bus stage: which buffers a mix control reaches, ramps, saturation, wrapping sums and the words left behind.
#include "hle/audio/voice_buses.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace {
using AxDspHle::AXPBWii;

struct Buffers {
  std::array<std::array<int32_t, 3>, 20> samples{};
  std::array<int32_t*, 20> pointers{};
  Buffers() {
    for (size_t i = 0; i < samples.size(); ++i) pointers[i] = samples[i].data();
  }
};

TEST(VoiceBusesTest, OnlyEnabledBusesAreMixedAndRampOnlyWithTheirRampBit) {
  AXPBWii pb;
  // Main right: volume word 12, step 13, last value 45. Aux C surround: 32, 33, 52.
  pb.words[12] = 0x8000;
  pb.words[13] = 5;
  pb.words[32] = 0x4000;
  pb.words[33] = 0x2000;
  pb.words[10] = 0x8000;
  Buffers buffers;
  const int16_t samples[3] = {1000, -1000, 2000};
  AxDspHle::MixIntoBuses(pb, samples, 3, (1u << 2) | (3u << 22), buffers.pointers.data());
  EXPECT_EQ(buffers.samples[1], (std::array<int32_t, 3>{1000, -1000, 2000}));
  EXPECT_EQ(pb.words[12], 0x8000);
  EXPECT_EQ(pb.words[45], 2000);
  // Volumes 0x4000, 0x6000, 0x8000.
  EXPECT_EQ(buffers.samples[11], (std::array<int32_t, 3>{500, -750, 2000}));
  EXPECT_EQ(pb.words[32], 0xA000);
  EXPECT_EQ(pb.words[52], 2000);
  for (size_t bus : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    EXPECT_EQ(buffers.samples[bus], (std::array<int32_t, 3>{})) << bus;
  }
  EXPECT_EQ(pb.words[41], 0);
}

TEST(VoiceBusesTest, ContributionsSaturateAndBufferSumsWrap) {
  AXPBWii pb;
  pb.words[10] = 0xFFFF;
  Buffers buffers;
  buffers.samples[0] = {std::numeric_limits<int32_t>::max(), 0, 0};
  const int16_t samples[3] = {100, 32767, -32768};
  AxDspHle::MixIntoBuses(pb, samples, 3, 1u, buffers.pointers.data());
  // 100 * 0xFFFF >> 15 = 199; the others saturate.
  EXPECT_EQ(buffers.samples[0], (std::array<int32_t, 3>{std::numeric_limits<int32_t>::min() + 198, 32767, -32768}));
  EXPECT_EQ(static_cast<int16_t>(pb.words[41]), -32768);
}
}  // namespace
