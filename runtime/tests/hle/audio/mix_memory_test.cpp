// The mixer's guest-buffer accessors: the windows of the views, the worker's skips and the guest-thread path.
#include "hle/audio/mix_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hle/audio/dsp_hle.h"
#include "memory/access_violation.h"
#include "support/death_test_style.h"
#include "support/guest_memory_fixture.h"

namespace {
class MixMemoryTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    AxDspHle::InitAram();
  }
  void TearDown() override { AxDspHle::t_onMixWorker = false; }
};

TEST_F(MixMemoryTest, EveryWindowReachesItsView) {
  const struct {
    uint32_t guestAddr;
    uint32_t cachedAddr;
  } rows[] = {
      {0x00001000, 0x80001000}, {0x80001000, 0x80001000}, {0xC0001000, 0x80001000},
      {0x10002000, 0x90002000}, {0x90002000, 0x90002000}, {0xD0002000, 0x90002000},
      {0x817FFFFE, 0x817FFFFE}, {0x97FFFFFE, 0x97FFFFFE},
  };
  for (const auto& row : rows) {
    AxDspHle::MixWrite16(row.guestAddr, 0xBEEF);
    EXPECT_EQ(Bytes(row.cachedAddr, 2), (std::vector<uint8_t>{0xBE, 0xEF})) << std::hex << row.guestAddr;
    EXPECT_EQ(AxDspHle::MixHostPointer(row.guestAddr, 2), Memory::GetPointer(row.cachedAddr, 2));
  }
}

TEST_F(MixMemoryTest, RangesOutsideOneWindowHaveNoHostPointer) {
  const struct {
    uint32_t guestAddr;
    uint64_t byteCount;
  } rows[] = {
      {0x817FFFFE, 4}, {0x80000000, 0x1800001}, {0x01800000, 2}, {0x97FFFFFC, 8},
      {0xFFFFFFFC, 8}, {0x80000000, 0},         {0x90000000, uint64_t{0x2000001} * 4},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(AxDspHle::MixHostPointer(row.guestAddr, row.byteCount), nullptr) << std::hex << row.guestAddr;
  }
}

TEST_F(MixMemoryTest, S32BuffersAreBigEndianWords) {
  const int32_t words[2] = {0x01020304, -2};
  AxDspHle::WriteGuestS32Buffer(0x80002000, words, 2);
  EXPECT_EQ(Bytes(0x80002000, 8), (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE}));
  int32_t back[2] = {};
  AxDspHle::ReadGuestS32Buffer(0x00002000, back, 2);
  EXPECT_EQ(back[0], words[0]);
  EXPECT_EQ(back[1], words[1]);
}

// Two skipped accesses on the worker: both read as 0 or write nothing, and only the first is reported. Exits with 0
// when all of that held, passing what was printed on.
[[noreturn]] void SkipTwiceOnTheWorkerAndExit() {
  AxDspHle::t_onMixWorker = true;
  int32_t back[2] = {7, 7};
  testing::internal::CaptureStderr();
  AxDspHle::ReadGuestS32Buffer(0x817FFFFC, back, 2);
  AxDspHle::MixWrite16(0x817FFFFF, 0x1234);
  const std::string err = testing::internal::GetCapturedStderr();
  std::fputs(err.c_str(), stderr);
  bool unwritten = true;
  for (uint32_t i = 0; i < 4; ++i) unwritten = unwritten && Memory::Read8(0x817FFFFC + i) == 0;
  const bool once = err == "[audio] worker skipped a guest access outside MEM1/MEM2 at 0x817FFFFC (8 bytes)\n";
  std::_Exit(back[0] == 0 && back[1] == 0 && unwritten && once ? 0 : 1);
}

// The report is once per process and other tests reach it too, so this one runs in a fresh process of its own.
TEST_F(MixMemoryTest, TheWorkerSkipsWhatNoViewHoldsAndReportsOnce) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(SkipTwiceOnTheWorkerAndExit(), testing::ExitedWithCode(0),
              "worker skipped a guest access outside MEM1/MEM2 at 0x817FFFFC \\(8 bytes\\)");
}

TEST_F(MixMemoryTest, TheGuestThreadUsesTheOrdinaryPathOutsideTheViews) {
  int32_t back[1] = {};
  EXPECT_THROW(AxDspHle::ReadGuestS32Buffer(0x70000000, back, 1), Memory::AccessViolation);
  EXPECT_THROW(AxDspHle::MixWrite16(0x70000000, 1), Memory::AccessViolation);
  const int32_t none[1] = {5};
  AxDspHle::WriteGuestS32Buffer(0, none, 1);
  EXPECT_EQ(Bytes(0x80000000, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}
}  // namespace
