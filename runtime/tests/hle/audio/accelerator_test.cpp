// The sample accelerator: PCM and ADPCM decode values, frame headers, loop and end transitions, and the ARAM reads
// beneath it.
#include "hle/audio/accelerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hle/audio/aram_window.h"
#include "hle/audio/dsp_hle.h"
#include "support/guest_memory_fixture.h"

namespace {
using AxDspHle::Accelerator;
using AxDspHle::AXPBWii;

constexpr uint16_t kAdpcm = 0;
constexpr uint16_t kPcm16 = 10;
constexpr uint16_t kPcm8 = 25;
// 16-bit PCM with shift 0.
constexpr uint16_t kPcm16Unscaled = 26;
// MEM1 byte offset of the sample data; its ARAM byte address is the same.
constexpr uint32_t kSampleByte = 0x200000;

struct Voice {
  uint16_t format = kAdpcm;
  uint32_t current = 0;
  uint32_t end = 0x7FFF;
  uint32_t loop = 0;
  int16_t gain = 0;
  int16_t c0 = 0;
  int16_t c1 = 0;
  int16_t yn1 = 0;
  int16_t yn2 = 0;
  uint16_t predictorScale = 0;
};

AXPBWii Record(const Voice& voice) {
  AXPBWii pb;
  pb.words[AxDspHle::kPBRunning] = 1;
  pb.words[AxDspHle::kPBFormat] = voice.format;
  pb.SetPair(AxDspHle::kPBLoopAddress, voice.loop);
  pb.SetPair(AxDspHle::kPBEndAddress, voice.end);
  pb.SetPair(AxDspHle::kPBCurrentAddress, voice.current);
  pb.words[AxDspHle::kPBGain] = static_cast<uint16_t>(voice.gain);
  uint32_t predictor = (voice.predictorScale >> 4) & 7;
  pb.words[AxDspHle::kPBCoefficients + 2 * predictor] = static_cast<uint16_t>(voice.c0);
  pb.words[AxDspHle::kPBCoefficients + 2 * predictor + 1] = static_cast<uint16_t>(voice.c1);
  pb.words[AxDspHle::kPBYn1] = static_cast<uint16_t>(voice.yn1);
  pb.words[AxDspHle::kPBYn2] = static_cast<uint16_t>(voice.yn2);
  pb.words[AxDspHle::kPBPredictorScale] = voice.predictorScale;
  return pb;
}

class AcceleratorTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    AxDspHle::InitAram();
  }
  // Sample data at ARAM byte kSampleByte; addresses of the format count from there.
  void PutSamples(const std::vector<uint8_t>& bytes) { PutBytes(0x80000000 + kSampleByte, bytes); }
  static uint32_t Nibble(uint32_t index) { return kSampleByte * 2 + index; }
};

struct PcmRow {
  uint16_t format;
  std::vector<uint8_t> bytes;
  Voice voice;
  int expected;
};

TEST_F(AcceleratorTest, PcmSamplesScaleByGainAndKeepTheLow16Bits) {
  const PcmRow rows[] = {
      {kPcm16, {0x12, 0x34}, {.gain = 0x800}, 0x1234},
      {kPcm16, {0xFF, 0xFE}, {.gain = 0x800}, -2},
      {kPcm16, {0x60, 0x00}, {.gain = 0x1000}, static_cast<int16_t>(0xC000)},
      {kPcm8, {0x80}, {.gain = 0x100}, -32768},
      {kPcm8, {0x7F}, {.gain = 0x100}, 32512},
      // 0x1000 + (0x800 * 0x2000 >> 11) + (0x400 * -0x2000 >> 11) = 0x1000 + 0x2000 - 0x1000
      {kPcm16, {0x10, 0x00}, {.gain = 0x800, .c0 = 0x800, .c1 = 0x400, .yn1 = 0x2000, .yn2 = -0x2000}, 0x2000},
      // Three products of 2^30 add past 32 bits; the low 16 bits of the sum remain.
      {kPcm16Unscaled, {0x80, 0x00}, {.gain = -32768, .c0 = -32768, .c1 = -32768, .yn1 = -32768, .yn2 = -32767},
       -32768},
  };
  for (const PcmRow& row : rows) {
    PutSamples(row.bytes);
    Voice voice = row.voice;
    voice.format = row.format;
    voice.current = row.format == kPcm8 ? kSampleByte : kSampleByte / 2;
    AXPBWii pb = Record(voice);
    Accelerator accelerator(&pb);
    EXPECT_EQ(static_cast<int16_t>(accelerator.ReadSample()), row.expected) << row.format;
    EXPECT_EQ(static_cast<int16_t>(pb.words[AxDspHle::kPBYn1]), row.expected);
    EXPECT_EQ(static_cast<int16_t>(pb.words[AxDspHle::kPBYn2]), voice.yn1);
    EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), voice.current + 1);
  }
}

struct AdpcmRow {
  uint8_t byte;
  Voice voice;
  int expected;
};

TEST_F(AcceleratorTest, AdpcmNibblesScaleAndPredictFromTheHistory) {
  const AdpcmRow rows[] = {
      {0x70, {.predictorScale = 12}, 28672},
      {0x80, {.predictorScale = 12}, -32767},
      // (3 << 2) + ((2048 * 1000 - 1024 * 500 + 1024) >> 11) = 12 + 750
      {0x30, {.c0 = 2048, .c1 = -1024, .yn1 = 1000, .yn2 = 500, .predictorScale = 0x52}, 762},
      // -1 + ((-2048 * 1000 + 1024) >> 11) = -1 - 1000
      {0xF0, {.c0 = -2048, .yn1 = 1000, .predictorScale = 0x30}, -1001},
      // The prediction sum is 2^31 + 1024 and is limited, not wrapped.
      {0x00, {.c0 = -32768, .c1 = -32768, .yn1 = -32768, .yn2 = -32768, .predictorScale = 0x70}, 32767},
  };
  for (const AdpcmRow& row : rows) {
    PutSamples({row.byte});
    Voice voice = row.voice;
    voice.current = Nibble(0);
    AXPBWii pb = Record(voice);
    Accelerator accelerator(&pb);
    EXPECT_EQ(accelerator.ReadSample(), row.expected) << int{row.byte};
    EXPECT_EQ(static_cast<int16_t>(pb.words[AxDspHle::kPBYn1]), row.expected);
    EXPECT_EQ(static_cast<int16_t>(pb.words[AxDspHle::kPBYn2]), voice.yn1);
  }
}

TEST_F(AcceleratorTest, RawSamplesFollowTheReadMode) {
  PutSamples({0xAB, 0xCD});
  const struct {
    uint16_t format;
    uint32_t current;
    uint32_t expected;
  } rows[] = {
      {kAdpcm, Nibble(0), 0xA}, {kAdpcm, Nibble(1), 0xB}, {kPcm8, kSampleByte + 1, 0xCD},
      {kPcm16, kSampleByte / 2, 0xABCD}, {3, kSampleByte, 0},
  };
  for (const auto& row : rows) {
    AXPBWii pb = Record({.format = row.format, .current = row.current});
    EXPECT_EQ(Accelerator(&pb).CurrentRawSample(), row.expected) << row.format;
  }
}

TEST_F(AcceleratorTest, AFrameHeaderSetsPredictorAndScaleAndIsSkipped) {
  // Frame 0 ends in nibble 0x1 at 0xF; frame 1's header is 0x7C.
  std::vector<uint8_t> bytes(16, 0);
  bytes[7] = 0x01;
  bytes[8] = 0x7C;
  bytes[9] = 0x20;
  PutSamples(bytes);
  AXPBWii pb = Record({.current = Nibble(0xF), .predictorScale = 0x01});
  Accelerator accelerator(&pb);
  EXPECT_EQ(accelerator.ReadSample(), 2);
  EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), Nibble(0x12));
  EXPECT_EQ(pb.words[AxDspHle::kPBPredictorScale], 0x7C);
  // Nibble 2 at scale 12 with predictor 7, whose coefficients are 0.
  EXPECT_EQ(accelerator.ReadSample(), 2 << 12);
}

// Frame 0 (header 0x12: predictor 1 with c0 = 1.0, scale 2) holds thirteen nibbles of 1 and one of -1; frame 1
// (header 0x23: predictor 2 with no coefficients, scale 3) starts with 7 and -1. The end is frame 1's second
// sample; a looping voice starts again at frame 0's first sample with header 0x12 and no history.
TEST_F(AcceleratorTest, ABlockOfSamplesRunsThroughHeadersToTheEndOrTheLoop) {
  PutSamples({0x12, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x23, 0x7F});
  const std::vector<int16_t> frames = {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 48, 56, -8};
  for (uint16_t looping : {0, 1}) {
    AXPBWii pb = Record({.current = Nibble(2), .end = Nibble(0x13), .loop = Nibble(2), .predictorScale = 0x12});
    pb.words[AxDspHle::kPBCoefficients + 2] = 0x800;
    pb.words[AxDspHle::kPBLooping] = looping;
    pb.words[AxDspHle::kPBLoopPredictorScale] = 0x12;
    Accelerator accelerator(&pb);
    std::vector<int16_t> samples(20);
    accelerator.ReadSamples(samples.data(), 20);
    std::vector<int16_t> expected = frames;
    const std::vector<int16_t> tail = looping ? std::vector<int16_t>{4, 8, 12, 16} : std::vector<int16_t>(4, 0);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(samples, expected) << looping;
    EXPECT_EQ(pb.words[AxDspHle::kPBRunning], looping);
    EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), Nibble(looping ? 6 : 2));
    EXPECT_EQ(static_cast<int16_t>(pb.words[AxDspHle::kPBYn1]), looping ? 16 : -8);
    EXPECT_EQ(pb.words[AxDspHle::kPBPredictorScale], looping ? 0x12 : 0x23);
  }
}

TEST_F(AcceleratorTest, AVoiceThatDoesNotLoopStopsAfterItsEndSample) {
  PutSamples(std::vector<uint8_t>(16, 0x11));
  AXPBWii pb = Record({.current = Nibble(0x1E), .end = Nibble(0x1F), .loop = Nibble(0x2)});
  Accelerator accelerator(&pb);
  EXPECT_EQ(accelerator.ReadSample(), 1);
  EXPECT_EQ(pb.words[AxDspHle::kPBRunning], 1);
  EXPECT_EQ(accelerator.ReadSample(), 1);
  EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), Nibble(0x2));
  EXPECT_EQ(pb.words[AxDspHle::kPBRunning], 0);
  EXPECT_EQ(accelerator.ReadSample(), 0);
  EXPECT_EQ(accelerator.ReadSample(), 0);
  EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), Nibble(0x2));
}

TEST_F(AcceleratorTest, ACurrentAddressWithBit31StillReachesTheEnd) {
  PutSamples(std::vector<uint8_t>(16, 0x11));
  AXPBWii pb = Record({.current = 0x80000000 | Nibble(0x1F), .end = Nibble(0x1F), .loop = Nibble(0x2)});
  Accelerator accelerator(&pb);
  EXPECT_EQ(accelerator.ReadSample(), 1);
  EXPECT_EQ(pb.words[AxDspHle::kPBRunning], 0);
  EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), Nibble(0x2));
  EXPECT_EQ(accelerator.ReadSample(), 0);
}

TEST_F(AcceleratorTest, ALoopTakesTheLoopStateUnlessTheVoiceStreams) {
  PutSamples(std::vector<uint8_t>(16, 0x00));
  for (uint16_t stream : {0, 1}) {
    AXPBWii pb = Record({.current = Nibble(0x1F), .end = Nibble(0x1F), .loop = Nibble(0x2), .yn1 = 5, .yn2 = 6,
                         .predictorScale = 0x10});
    pb.words[AxDspHle::kPBLooping] = 1;
    pb.words[AxDspHle::kPBStream] = stream;
    pb.words[AxDspHle::kPBLoopPredictorScale] = 0xFF;
    pb.words[AxDspHle::kPBLoopYn1] = 100;
    pb.words[AxDspHle::kPBLoopYn2] = 200;
    Accelerator accelerator(&pb);
    EXPECT_EQ(accelerator.ReadSample(), 0);
    EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), Nibble(0x2));
    EXPECT_EQ(pb.words[AxDspHle::kPBRunning], 1);
    EXPECT_EQ(pb.words[AxDspHle::kPBPredictorScale], 0x7F);
    EXPECT_EQ(pb.words[AxDspHle::kPBYn1], stream == 1 ? 0 : 100) << stream;
    EXPECT_EQ(pb.words[AxDspHle::kPBYn2], stream == 1 ? 5 : 200) << stream;
    EXPECT_FALSE(accelerator.stopped);
  }
}

TEST_F(AcceleratorTest, AnEndOnAFrameBoundaryContinuesAfterTheLoopAddress) {
  PutSamples(std::vector<uint8_t>(32, 0x00));
  AXPBWii pb = Record({.current = Nibble(0x1F), .end = Nibble(0x20), .loop = Nibble(0x4)});
  Accelerator accelerator(&pb);
  accelerator.ReadSample();
  EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), Nibble(0x5));
  EXPECT_EQ(pb.words[AxDspHle::kPBRunning], 1);
  EXPECT_FALSE(accelerator.stopped);
}

struct TopOfRangeRow {
  uint16_t format;
  int first;
  int second;
};

// The last two samples of each format below 2^30 sit at the end of MEM2: bytes 12 34 56 78 at 0x97FFFFFC.
TEST_F(AcceleratorTest, ASampleEndingAtTheTopOfTheAddressRangeStops) {
  PutBytes(0x97FFFFFC, {0x12, 0x34, 0x56, 0x78});
  const TopOfRangeRow rows[] = {
      {kAdpcm, 7, -8},          // nibbles 7 and 8 of 0x78 at scale 0: 7 and 8 - 16
      {kPcm8, 0x5600, 0x7800},  // bytes 0x56 and 0x78 times 0x100
      {kPcm16, 0x1234, 0x5678}, // the two 16-bit values unchanged at gain 0x800
  };
  for (const TopOfRangeRow& row : rows) {
    const int16_t gain = row.format == kPcm8 ? 0x100 : 0x800;
    AXPBWii pb = Record({.format = row.format, .current = 0x3FFFFFFE, .end = 0x3FFFFFFF, .loop = 0x40, .gain = gain});
    Accelerator accelerator(&pb);
    EXPECT_EQ(accelerator.ReadSample(), row.first) << row.format;
    EXPECT_EQ(pb.words[AxDspHle::kPBRunning], 1);
    EXPECT_EQ(static_cast<int16_t>(accelerator.ReadSample()), row.second) << row.format;
    EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), 0x40u) << row.format;
    EXPECT_EQ(pb.words[AxDspHle::kPBRunning], 0) << row.format;
    EXPECT_EQ(accelerator.ReadSample(), 0);
  }
}

TEST_F(AcceleratorTest, AnEndJustAboveTheWrapLoopsFromTheTopOfTheRange) {
  // End address 1 (low bits 1): the sample before end - 2, which is 0x3FFFFFFF under 30 bits, loops.
  PutBytes(0x97FFFFFF, {0x03});
  AXPBWii pb = Record({.current = 0x3FFFFFFF, .end = 0x1, .loop = 0x42});
  Accelerator accelerator(&pb);
  EXPECT_EQ(accelerator.ReadSample(), 3);
  EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), 0x42u);
  EXPECT_EQ(pb.words[AxDspHle::kPBRunning], 1);
}

// A block whose frame ends where a loop rule applies continues at the loop instead of reading the next header:
// end 0x20 (low bits 0) at loop + 1, end 0x21 (low bits 1, the last nibble is end - 2) at the loop itself.
TEST_F(AcceleratorTest, ABlockTakesTheLoopRulesAtTheEndOfAFrame) {
  PutSamples(std::vector<uint8_t>(32, 0x11));
  const struct {
    uint32_t end;
    uint32_t expected;
  } rows[] = {{Nibble(0x20), Nibble(0x5)}, {Nibble(0x21), Nibble(0x4)}};
  for (const auto& row : rows) {
    AXPBWii pb = Record({.current = Nibble(0x1E), .end = row.end, .loop = Nibble(0x4)});
    Accelerator accelerator(&pb);
    int16_t samples[2];
    accelerator.ReadSamples(samples, 2);
    // Nibbles of 1 at scale 0 with no coefficients.
    EXPECT_EQ(samples[0], 1);
    EXPECT_EQ(samples[1], 1);
    EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), row.expected) << row.end;
    EXPECT_EQ(pb.words[AxDspHle::kPBRunning], 1);
    EXPECT_FALSE(accelerator.stopped);
  }
}

TEST_F(AcceleratorTest, WithoutARecordNothingIsRead) {
  Accelerator accelerator(nullptr);
  EXPECT_EQ(accelerator.ReadSample(), 0);
}

TEST_F(AcceleratorTest, AramBytesFollowTheAddressRule) {
  PutBytes(0x90000010, {0x5A});
  PutBytes(0x80001234, {0xA5});
  EXPECT_EQ(AxDspHle::ReadAramByte(0x10000010), 0x5A);
  EXPECT_EQ(AxDspHle::ReadAramByte(0x00001234), 0xA5);
  EXPECT_EQ(AxDspHle::ReadAramByte(0x01800000), 0);
  EXPECT_EQ(AxDspHle::ReadAramByteSlow(0x01800000), 0);
  EXPECT_EQ(AxDspHle::ReadAramByteSlow(0x10000010), 0x5A);
  AxDspHle::AramWindow window;
  EXPECT_FALSE(AxDspHle::ResolveAramWindow(0x01800000, window));
  EXPECT_EQ(window.host, nullptr);
  ASSERT_TRUE(AxDspHle::ResolveAramWindow(0x10000010, window));
  EXPECT_EQ(window.base, 0x10000000u);
  EXPECT_EQ(window.end, 0x10001000u);
  EXPECT_EQ(window.generation, AxDspHle::g_aramWindowGeneration.load());
}

TEST_F(AcceleratorTest, InitAramMakesEveryCachedWindowStale) {
  AxDspHle::AramWindow window;
  ASSERT_TRUE(AxDspHle::ResolveAramWindow(0x1000, window));
  AxDspHle::InitAram();
  EXPECT_NE(window.generation, AxDspHle::g_aramWindowGeneration.load());
}
}  // namespace
