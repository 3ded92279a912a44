// Voices: the resampler's three methods worked by hand, the parameter-block write-back per layout, the voice
// list's bounds, layout detection and the per-sub-frame updates.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hle/audio/accelerator.h"
#include "hle/audio/ax_state.h"
#include "hle/audio/dsp_hle.h"
#include "hle/audio/remote_voice_path.h"
#include "hle/audio/voice_resampler.h"
#include "support/guest_memory_fixture.h"

namespace {
using AxDspHle::AXPBWii;

// PCM16 samples at MEM1 byte 0x200000: ARAM address 0x100000 in 16-bit units.
constexpr uint32_t kSamples = 0x80200000;
constexpr uint32_t kSampleAddress = 0x100000;
constexpr uint32_t kBlock = 0x80320000;
constexpr uint32_t kUpdates = 0x80330000;

class AxVoiceTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    AxDspHle::Init();
  }
  void PutSamples(const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
      Memory::Write16(kSamples + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(samples[i]));
    }
  }
  // A PCM16 voice that plays its samples unchanged (gain 0x800, no history coefficients).
  static AXPBWii Pcm16Record(uint16_t conversionType, uint32_t ratio) {
    AXPBWii pb;
    pb.words[AxDspHle::kPBRunning] = 1;
    pb.words[AxDspHle::kPBConversionType] = conversionType;
    pb.words[AxDspHle::kPBFormat] = 10;
    pb.words[AxDspHle::kPBGain] = 0x800;
    pb.SetPair(AxDspHle::kPBCurrentAddress, kSampleAddress);
    pb.SetPair(AxDspHle::kPBEndAddress, kSampleAddress + 0xFFFFF);
    pb.SetPair(AxDspHle::kPBResampleRatio, ratio);
    return pb;
  }
  static std::vector<int16_t> Resample(AXPBWii& pb, const uint16_t* coefficients, uint32_t count) {
    AxDspHle::Accelerator accelerator(&pb);
    std::vector<int16_t> out(count);
    AxDspHle::ResampleVoice(pb, accelerator, coefficients, out.data(), count);
    return out;
  }
};

TEST_F(AxVoiceTest, LinearHalfSpeedInterpolatesBetweenTheOldestTwo) {
  PutSamples({1000, 2000, 3000, 4000});
  AXPBWii pb = Pcm16Record(1, 0x8000);
  for (uint32_t i = 0; i < 4; ++i) pb.words[AxDspHle::kPBResampleRing + i] = static_cast<uint16_t>(100 * (i + 1));
  EXPECT_EQ(Resample(pb, nullptr, 8), (std::vector<int16_t>{150, 200, 250, 300, 350, 400, 700, 1000}));
  EXPECT_EQ(pb.words[91], 1000);
  EXPECT_EQ(pb.words[94], 4000);
  EXPECT_EQ(pb.words[AxDspHle::kPBResampleFraction], 0);
  EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), kSampleAddress + 4);
}

TEST_F(AxVoiceTest, UnitRatioRepeatsTheSampleThreeFetchesBack) {
  PutSamples({1, 2, 3, 4, 5});
  AXPBWii pb = Pcm16Record(1, 0x10000);
  EXPECT_EQ(Resample(pb, nullptr, 5), (std::vector<int16_t>{0, 0, 0, 1, 2}));
  AXPBWii still = Pcm16Record(1, 0);
  still.words[AxDspHle::kPBResampleRing] = 77;
  EXPECT_EQ(Resample(still, nullptr, 3), (std::vector<int16_t>{77, 77, 77}));
  EXPECT_EQ(still.Pair(AxDspHle::kPBCurrentAddress), kSampleAddress);
}

// Table 1's row 64 (fraction 0x8000) averages the newest two; every other row is zero. Table select 4 is linear.
TEST_F(AxVoiceTest, PolyphaseUsesTheSelectedTableRowOfTheFraction) {
  PutSamples({1000});
  std::array<uint16_t, 2048> table{};
  table[512 + 4 * 64 + 2] = 0x4000;
  table[512 + 4 * 64 + 3] = 0x4000;
  AXPBWii pb = Pcm16Record(0, 0x8000);
  pb.words[AxDspHle::kPBPolyphaseTable] = 1;
  for (uint32_t i = 0; i < 4; ++i) pb.words[AxDspHle::kPBResampleRing + i] = static_cast<uint16_t>(100 * (i + 1));
  EXPECT_EQ(Resample(pb, table.data(), 3), (std::vector<int16_t>{350, 0, 700}));
  AXPBWii linear = Pcm16Record(0, 0x8000);
  linear.words[AxDspHle::kPBPolyphaseTable] = 4;
  for (uint32_t i = 0; i < 4; ++i) linear.words[AxDspHle::kPBResampleRing + i] = static_cast<uint16_t>(100 * (i + 1));
  EXPECT_EQ(Resample(linear, table.data(), 1), (std::vector<int16_t>{150}));
}

struct PolyphaseStretch {
  uint32_t ratio;
  std::array<uint16_t, 4> rowAtZero;     // table 0, row 0
  std::array<uint16_t, 4> rowAtHalf;     // table 0, row 64 (fraction 0x8000)
  std::array<int16_t, 4> ring;
  std::vector<int16_t> samples;
  std::vector<int16_t> expected;
};

// Whole stretches of outputs: with only c0 set, row 0 (c0 = -32768) negates o0 and row 64 (c0 = 0x4000) halves it
// rounding down; c0 = c1 = -32768 on o0 = o1 = -32768 sums 2^31, which saturates.
TEST_F(AxVoiceTest, PolyphaseStretchesRoundDownAndSaturate) {
  const PolyphaseStretch cases[] = {
      // Ratio 1.5: the outputs read offsets 1, 3, 4, 6, 7, 9, 10, 12 at fractions 0x8000, 0, 0x8000, 0 ...
      {0x18000, {0x8000, 0, 0, 0}, {0x4000, 0, 0, 0}, {0, -3, 0, -32768},
       {5, 0, 100, -7, 0, -32768, 32767, 0, 1, 0, 0, 0},
       {-2, 32767, 2, -100, -4, 32767, 16383, -1}},
      // Ratio 1: output k reads offset k + 1 at fraction 0.
      {0x10000, {0x8000, 0x8000, 0, 0}, {0, 0, 0, 0}, {0, -32768, -32768, 0}, {5, 6, 0, 0}, {32767, 32767, -5, -11}},
  };
  for (const PolyphaseStretch& c : cases) {
    PutSamples(c.samples);
    std::array<uint16_t, 2048> table{};
    for (uint32_t i = 0; i < 4; ++i) {
      table[i] = c.rowAtZero[i];
      table[4 * 64 + i] = c.rowAtHalf[i];
    }
    AXPBWii pb = Pcm16Record(0, c.ratio);
    for (uint32_t i = 0; i < 4; ++i) pb.words[AxDspHle::kPBResampleRing + i] = static_cast<uint16_t>(c.ring[i]);
    const auto count = static_cast<uint32_t>(c.expected.size());
    EXPECT_EQ(Resample(pb, table.data(), count), c.expected) << c.ratio;
    EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), kSampleAddress + c.samples.size()) << c.ratio;
    EXPECT_EQ(pb.words[AxDspHle::kPBResampleFraction], 0);
  }
}

TEST_F(AxVoiceTest, NoResamplingTakesEverySampleAndKeepsTheLastFour) {
  std::vector<int16_t> samples(96);
  for (int i = 0; i < 96; ++i) samples[i] = static_cast<int16_t>(-i);
  PutSamples(samples);
  AXPBWii pb = Pcm16Record(2, 0);
  pb.words[AxDspHle::kPBResampleFraction] = 0x1234;
  EXPECT_EQ(Resample(pb, nullptr, 96), samples);
  EXPECT_EQ(static_cast<int16_t>(pb.words[91]), -92);
  EXPECT_EQ(static_cast<int16_t>(pb.words[94]), -95);
  EXPECT_EQ(pb.words[AxDspHle::kPBResampleFraction], 0x1234);
}

// Mend: a ratio of nearly 2^16 input samples per output sample is capped at 16.
TEST_F(AxVoiceTest, AnUnboundedRatioIsCappedAtSixteenFetchesPerSample) {
  AXPBWii pb = Pcm16Record(1, 0xFFFFFFFF);
  Resample(pb, nullptr, 2);
  EXPECT_EQ(pb.Pair(AxDspHle::kPBCurrentAddress), kSampleAddress + 32);
}

TEST_F(AxVoiceTest, AStoppedVoiceIsLeftAsItWas) {
  AXPBWii pb = Pcm16Record(1, 0x10000);
  pb.words[AxDspHle::kPBRunning] = 0;
  const AXPBWii before = pb;
  std::array<int32_t, 96> buffer{};
  std::array<int32_t*, 20> buffers{};
  buffers.fill(buffer.data());
  AxDspHle::AXWii::ProcessVoice(pb, buffers.data(), 96, 1, nullptr, true);
  EXPECT_EQ(pb.words, before.words);
}

// The voice's last stage: with its remote output on, the voice reaches the Wii Remote buffers (12 to 19) by their
// fields, at 6,000 Hz: a constant 1000 at envelope 1.0 and remote volume 0x4000 gives 500 once the ring is full.
TEST_F(AxVoiceTest, AVoiceWithItsRemoteOutputOnReachesTheRemoteBuffers) {
  PutSamples(std::vector<int16_t>(96, 1000));
  for (const bool remoteOn : {true, false}) {
    AXPBWii pb = Pcm16Record(2, 0);
    pb.words[AxDspHle::kPBEnvelopeVolume] = 0x8000;
    pb.words[AxDspHle::kPBRemoteOn] = remoteOn ? 1 : 0;
    pb.words[AxDspHle::kPBRemoteMixControl] = 1;  // remote0 at a constant volume, the rest off
    pb.words[AxDspHle::kPBRemoteVolumes] = 0x4000;
    std::array<std::array<int32_t, 96>, 20> samples{};
    std::array<int32_t*, 20> buffers{};
    for (size_t b = 0; b < buffers.size(); ++b) buffers[b] = samples[b].data();
    AxDspHle::AXWii::ProcessVoice(pb, buffers.data(), 96, 0, nullptr, false);
    EXPECT_EQ(samples[12][17], remoteOn ? 500 : 0) << remoteOn;
    EXPECT_EQ(samples[12][18], 0) << "18 remote samples for 96";
    for (size_t b = 0; b < buffers.size(); ++b) {
      if (b != 12) {
        EXPECT_EQ(samples[b], (std::array<int32_t, 96>{})) << "buffer " << b;
      }
    }
  }
}

struct LayoutOffsets {
  AxDspHle::PBLayout layout;
  uint32_t envelope, format, end, current, gain, yn1, ring, blockBytes;
};
constexpr LayoutOffsets kLayouts[] = {
    {1, 116, 122, 128, 132, 168, 172, 182, 298},
    {2, 106, 112, 118, 122, 158, 162, 172, 298},
    {3, 106, 112, 118, 122, 158, 162, 172, 300},
};

class AxParameterBlockTest : public AxVoiceTest {
 protected:
  // A running PCM16 voice without resampling in `layout`; every other byte of the block and 10 behind it 0x5A.
  void PutBlock(const LayoutOffsets& l, uint32_t self) {
    for (uint32_t i = 0; i < 310; ++i) Memory::Write8(kBlock + i, 0x5A);
    Memory::Write32(kBlock, 0);
    Memory::Write32(kBlock + 4, self);
    Memory::Write16(kBlock + 8, 2);
    Memory::Write32(kBlock + 12, 0);
    Memory::Write16(kBlock + 16, 1);
    Memory::Write16(kBlock + 18, 0);
    Memory::Write32(kBlock + l.envelope, 0x80000000);
    Memory::Write16(kBlock + l.envelope + 4, 0);  // not looping
    Memory::Write16(kBlock + l.format, 10);
    Memory::Write32(kBlock + l.format + 2, 0);  // loop address
    Memory::Write32(kBlock + l.end, kSampleAddress + 0xFFFFF);
    Memory::Write32(kBlock + l.current, kSampleAddress);
    for (uint32_t i = 0; i < 16; ++i) Memory::Write16(kBlock + l.current + 4 + 2 * i, 0);  // coefficients
    Memory::Write16(kBlock + l.gain, 0x800);
    Memory::Write16(kBlock + l.gain + 2, 0);        // predictor and scale
    Memory::Write32(kBlock + l.gain + 8, 0x10000);  // ratio
    Memory::Write16(kBlock + l.ring + 14, 0);       // low-pass off
  }
  void ProcessList(AxDspHle::PBLayout layout, bool updates) {
    AxDspHle::AXWii& state = AxDspHle::Instance();
    std::lock_guard lock(state.mutex);
    state.pbLayout = layout;
    state.buffers = {};
    state.ProcessPBList(kBlock, false, updates);
  }
};

TEST_F(AxParameterBlockTest, TheWriteBackLandsAtEachLayoutsOffsetsAndNowhereElse) {
  std::vector<int16_t> samples(96);
  for (int i = 0; i < 96; ++i) samples[i] = static_cast<int16_t>(100 + i);
  PutSamples(samples);
  for (const LayoutOffsets& l : kLayouts) {
    PutBlock(l, kBlock);
    ProcessList(l.layout, false);
    EXPECT_EQ(Memory::Read32(kBlock + l.current), kSampleAddress + 96) << l.layout;
    EXPECT_EQ(Memory::Read16(kBlock + l.yn1), 195) << l.layout;
    EXPECT_EQ(Memory::Read16(kBlock + l.yn1 + 2), 194) << l.layout;
    EXPECT_EQ(Memory::Read16(kBlock + l.ring), 192) << l.layout;
    EXPECT_EQ(Memory::Read16(kBlock + l.ring + 6), 195) << l.layout;
    EXPECT_EQ(Memory::Read16(kBlock + 16), 1) << l.layout;
    EXPECT_EQ(Memory::Read16(kBlock + 68), 0x5A5A) << l.layout;  // a word the mixer only carries
    for (uint32_t i = l.blockBytes; i < 310; ++i) ASSERT_EQ(Memory::Read8(kBlock + i), 0x5A) << l.layout << " " << i;
    if (l.layout == 2) {
      for (uint32_t i = 202; i < 212; ++i) EXPECT_EQ(Memory::Read8(kBlock + i), 0x5A) << i;
    }
  }
}

TEST_F(AxParameterBlockTest, ASelfLinkedBlockEndsTheListAfter256Blocks) {
  PutBlock(kLayouts[2], kBlock);
  Memory::Write32(kBlock, kBlock);
  ProcessList(3, false);
  EXPECT_EQ(Memory::Read32(kBlock + kLayouts[2].current), kSampleAddress + 256 * 96);
}

TEST_F(AxParameterBlockTest, AnUnknownLayoutIsDetectedAndStored) {
  PutBlock(kLayouts[2], kBlock);
  ProcessList(0, false);
  EXPECT_EQ(AxDspHle::Instance().pbLayout, 3u);
  EXPECT_EQ(Memory::Read32(kBlock + kLayouts[2].current), kSampleAddress + 96);
}

// Counts 2, 0 and 1: pairs 0 and 1 before sub-frame 0, none before 1, pair 2 before 2.
TEST_F(AxParameterBlockTest, UpdatePairsApplyBeforeTheirSubFrame) {
  PutSamples(std::vector<int16_t>(96, 1000));
  PutBlock(kLayouts[0], kBlock);
  Memory::Write32(kBlock + 12, 1);  // main left
  Memory::Write16(kBlock + 20, 0);  // its volume
  for (uint32_t i = 0; i < 3; ++i) Memory::Write16(kBlock + 106 + 2 * i, i == 0 ? 2 : i == 1 ? 0 : 1);
  Memory::Write32(kBlock + 112, kUpdates);
  const uint16_t pairs[] = {10, 0x8000, 11, 0, 10, 0x4000};
  for (uint32_t i = 0; i < 6; ++i) Memory::Write16(kUpdates + 2 * i, pairs[i]);
  ProcessList(1, true);
  const auto& mainLeft = AxDspHle::Instance().buffers.bus[0];
  EXPECT_EQ(mainLeft[0], 1000);
  EXPECT_EQ(mainLeft[63], 1000);
  EXPECT_EQ(mainLeft[64], 500);
  EXPECT_EQ(mainLeft[95], 500);
}
}  // namespace
