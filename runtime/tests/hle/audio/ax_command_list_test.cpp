// The AX command interpreter: the volume ramp, buffer set-up, the compressor's rows, the output words and the
// list's bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hle/audio/ax_state.h"
#include "hle/audio/ax_volume_ramp.h"
#include "hle/audio/dsp_hle.h"
#include "memory/access_violation.h"
#include "support/guest_memory_fixture.h"
#include "support/substring_count.h"

namespace {
using AxDspHle::BuildVolumeRamp;

constexpr uint32_t kSetUpTable = 0x80300000;
constexpr uint32_t kGainTable = 0x80301000;
constexpr uint32_t kSurround = 0x80310000;
constexpr uint32_t kStereo = 0x80311000;

TEST(VolumeRampTest, RampsRoundEachStepAsTheFloatBlocksDo) {
  struct Case {
    uint16_t from;
    uint16_t to;
    std::vector<uint16_t> head;
    std::vector<uint16_t> tail;
  };
  const Case cases[] = {
      {0, 0x8000, {341, 682, 1024, 1365}, {31744, 32085, 32426, 32768}},
      {0, 0xFFFF, {682, 1365}, {64169, 64852, 65535}},
      {0x8000, 0x8000, {0x8000, 0x8000}, {0x8000, 0x8000}},
  };
  for (const Case& c : cases) {
    const AxDspHle::VolumeRamp ramp = BuildVolumeRamp(c.from, c.to);
    for (size_t k = 0; k < c.head.size(); ++k) EXPECT_EQ(ramp[k], c.head[k]) << c.from << "->" << c.to << " @" << k;
    for (size_t k = 0; k < c.tail.size(); ++k) {
      EXPECT_EQ(ramp[96 - c.tail.size() + k], c.tail[k]) << c.from << "->" << c.to << " tail " << k;
    }
  }
}

class AxCommandListTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    AxDspHle::Init();
    AxDspHle::AXWii& state = AxDspHle::Instance();
    state.lastOutputVolume = 0x8000;
    state.lastAuxVolume = {0x8000, 0x8000, 0x8000};
  }

  // Runs `words` inline as a list of `layout`.
  void Run(const std::vector<uint16_t>& words, AxDspHle::AXCommandLayout layout) {
    AxDspHle::AXWii& state = AxDspHle::Instance();
    std::lock_guard lock(state.mutex);
    std::copy(words.begin(), words.end(), state.commandList.begin());
    state.mixJobDeferred = false;
    state.ExecuteCommandList(layout, static_cast<uint32_t>(words.size()));
  }

  // Entry b of the set-up table: initial value and step.
  void PutSetUp(uint32_t buffer, uint32_t initial, int16_t step) {
    const uint32_t at = kSetUpTable + 6 * buffer;
    Memory::Write16(at, static_cast<uint16_t>(initial >> 16));
    Memory::Write16(at + 2, static_cast<uint16_t>(initial));
    Memory::Write16(at + 4, static_cast<uint16_t>(step));
  }

  static std::vector<uint16_t> Address(uint32_t guestAddr) {
    return {static_cast<uint16_t>(guestAddr >> 16), static_cast<uint16_t>(guestAddr)};
  }
  static std::vector<uint16_t> Cat(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
  // Layout 2: set up, compress (threshold, release, table), output, end.
  static std::vector<uint16_t> CompressedFrame() {
    return Cat({{0}, Address(kSetUpTable), {10, 1000, 4}, Address(kGainTable), {11}, Address(kSurround),
                Address(kStereo), {14}});
  }
  static int16_t StereoLeft(uint32_t frame) { return static_cast<int16_t>(Memory::Read16(kStereo + 4 * frame + 2)); }
};

TEST_F(AxCommandListTest, SetUpFillsEachBufferFromItsEntry) {
  PutSetUp(0, 1, -1);
  PutSetUp(1, 0, 5);
  PutSetUp(12, 0x7FFFFFFF, 1);
  Run(Cat({{0}, Address(kSetUpTable), {14}}), 1);
  const AxDspHle::AXMixBuffers& buffers = AxDspHle::Instance().buffers;
  for (int k = 0; k < 96; ++k) {
    EXPECT_EQ(buffers.bus[0][k], 1 - k);
    EXPECT_EQ(buffers.bus[1][k], 0);
  }
  EXPECT_EQ(buffers.remote[0][0], 0x7FFFFFFF);
  EXPECT_EQ(buffers.remote[0][1], INT32_MIN);  // wraps in 32 bits
}

// Row r of the gain table is all (r + 1) * 0x400, so a main sample of 800 comes out as 25 * (r + 1).
TEST_F(AxCommandListTest, CompressorPicksItsRowsAndReleases) {
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t k = 0; k < 96; ++k) Memory::Write16(kGainTable + 192 * r + 2 * k, static_cast<uint16_t>((r + 1) * 0x400));
  }
  PutSetUp(0, 800, 0);
  PutSetUp(1, 800, 0);
  Run(CompressedFrame(), 2);
  EXPECT_EQ(StereoLeft(0), 800) << "quiet with no release left: untouched";
  PutSetUp(0, 1001, 0);
  Run(CompressedFrame(), 2);
  EXPECT_EQ(StereoLeft(95), 31) << "1001 * 0x400 >> 15 on row 0";
  EXPECT_EQ(AxDspHle::Instance().compressorFramesLeft, 4u);
  PutSetUp(0, 800, 0);
  for (int16_t expected : {375, 350, 325, 300, 800}) {
    Run(CompressedFrame(), 2);
    EXPECT_EQ(StereoLeft(0), expected);
  }
}

TEST_F(AxCommandListTest, OutputSaturatesStoresBackAndWritesRightFirst) {
  PutSetUp(0, 0x7FFFFFFF, 0);
  PutSetUp(1, 0x80000000, 0);
  PutSetUp(2, 7, 1);
  Memory::Write32(kSurround + 384, 0xFFFF);
  // Layout 1 output with aux C: volume word first.
  Run(Cat({{0}, Address(kSetUpTable), {12, 0x8000}, Address(kSurround), Address(kStereo), {14}}), 1);
  EXPECT_EQ(Memory::Read16(kStereo), 0x8000);      // right: -32768
  EXPECT_EQ(Memory::Read16(kStereo + 2), 0x7FFF);  // left: 32767
  EXPECT_EQ(AxDspHle::Instance().buffers.bus[0][5], 32767);
  EXPECT_EQ(Memory::Read32(kSurround + 4 * 3), 10u);
  EXPECT_EQ(Memory::Read32(kSurround + 384), 0u);  // aux C left
}

TEST_F(AxCommandListTest, AddAndSubtractBlocksReachTheMainBuses) {
  for (uint32_t k = 0; k < 192; ++k) Memory::Write32(kSurround + 4 * k, k < 96 ? 10 : 3);
  Run(Cat({{0}, Address(kSetUpTable), {1}, Address(kSurround), {3}, Address(kSurround), {2}, Address(kSurround + 384), {14}}), 1);
  const AxDspHle::AXMixBuffers& buffers = AxDspHle::Instance().buffers;
  EXPECT_EQ(buffers.bus[0][0], 10 + 10 - 3);
  EXPECT_EQ(buffers.bus[1][95], 10 - 3 - 3);
}

TEST_F(AxCommandListTest, UnknownCommandsAbandonTheListWithOneLine) {
  PutSetUp(0, 5, 0);
  testing::internal::CaptureStderr();
  Run(Cat({{0}, Address(kSetUpTable), {0x0033}, {0}, Address(kSetUpTable + 6)}), 1);
  Run({0x0033}, 1);
  EXPECT_EQ(CountOf(testing::internal::GetCapturedStderr(),
                    "[audio] unknown AX command 0x0033 at word 3; abandoning the command list\n"),
            1);
  EXPECT_EQ(AxDspHle::Instance().buffers.bus[0][0], 5);
}

// A command whose arguments would run past the 512-word list ends it before they are read.
TEST_F(AxCommandListTest, ArgumentsPastTheListEndItUnread) {
  PutSetUp(0, 9, 0);
  Run(Cat({{0}, Address(kSetUpTable), {14}}), 1);
  AxDspHle::AXWii& state = AxDspHle::Instance();
  std::lock_guard lock(state.mutex);
  state.commandList.fill(1);  // "add" everywhere: the last one lacks its second argument word
  state.commandList[510] = 0;
  state.commandList[511] = 0;
  state.ExecuteCommandList(1, 512);
  EXPECT_EQ(state.buffers.bus[0][0], 9);
}

// A buffer reaching past 4 GiB is refused on the guest thread instead of wrapping into low MEM1.
TEST_F(AxCommandListTest, AuxUploadsNeverWrapIntoLowMemory) {
  Memory::Write32(0x80000180, 0xCAFEF00D);
  EXPECT_THROW(Run(Cat({{5, 0x8000}, Address(0xFFFFFE80), Address(0), {14}}), 1), Memory::AccessViolation);
  EXPECT_EQ(Memory::Read32(0x80000180), 0xCAFEF00Du);
}
}  // namespace
