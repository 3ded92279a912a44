// The KPAD reads: the frame gating, the read guard, unserved channels and the game's status copy.
#include "hle/wpad/kpad_replacements.h"

#include <gtest/gtest.h>

#include <chrono>

#include "hle/vi/display_frames.h"
#include "hle/wpad/status_writers.h"
#include "hle/wpad/wiimote_fixture.h"

namespace {
using namespace std::chrono_literals;

constexpr uint32_t kBuffer = 0x80200000;
constexpr uint32_t kOtherBuffer = 0x80210000;
constexpr uint32_t kError = 0x80220000;
constexpr uint32_t kGameCopy = 0x8076A718;
constexpr uint32_t kFill = 0xAAAAAAAA;

class KpadReadTest : public WiimoteTest {
 protected:
  void SetUp() override {
    WiimoteTest::SetUp();
    g_gxFrameCount = 0;
    Fill(kBuffer, 16 * TorvikWiimote::kKpadStatusBytes);
    Memory::Write32(kError, kFill);
  }
  void Fill(uint32_t guestAddr, uint32_t bytes) {
    for (uint32_t offset = 0; offset < bytes; offset += 4) Memory::Write32(guestAddr + offset, kFill);
  }
  int32_t Error() { return static_cast<int32_t>(Memory::Read32(kError)); }
};

TEST_F(KpadReadTest, AReadReturnsTheStepsSamplesWithErrorZeroAndCopiesRecordZero) {
  const int32_t n = KPADReadEx_HLE(0, kBuffer, 16, kError);
  EXPECT_EQ(n, 3);  // the first step assumes 1/60 s: three 5.55 ms samples
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(Local().stepCounter, 1u);
  EXPECT_NE(Memory::Read32(kBuffer + 2 * TorvikWiimote::kKpadStatusBytes), kFill);
  EXPECT_EQ(Memory::Read32(kBuffer + 3 * TorvikWiimote::kKpadStatusBytes), kFill);
  EXPECT_EQ(Bytes(kGameCopy, TorvikWiimote::kKpadStatusBytes), Bytes(kBuffer, TorvikWiimote::kKpadStatusBytes));
}

TEST_F(KpadReadTest, ASecondReadIntoTheSameBufferInOneFrameWritesNothing) {
  ASSERT_EQ(KPADReadEx_HLE(0, kBuffer, 16, kError), 3);
  Fill(kBuffer, 16 * TorvikWiimote::kKpadStatusBytes);
  EXPECT_EQ(KPADReadEx_HLE(0, kBuffer, 16, kError), 0);
  EXPECT_EQ(Error(), -1);
  EXPECT_EQ(Memory::Read32(kBuffer), kFill);
  // Another buffer in the same frame gets the same records; the remote is not stepped again.
  EXPECT_EQ(KPADReadEx_HLE(0, kOtherBuffer, 16, kError), 3);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(Bytes(kOtherBuffer, 240), Bytes(kGameCopy, 240));
  EXPECT_EQ(Local().stepCounter, 1u);
  // The next displayed frame steps again and serves the buffer again.
  ++g_gxFrameCount;
  Advance(10ms);
  EXPECT_EQ(KPADReadEx_HLE(0, kBuffer, 16, kError), 2);
  EXPECT_EQ(Local().stepCounter, 2u);
}

TEST_F(KpadReadTest, ACountBelowTheSampleCountWritesTheNewestOnly) {
  EXPECT_EQ(KPADReadEx_HLE(0, kBuffer, 2, kError), 2);
  EXPECT_EQ(Memory::Read32(kBuffer + 2 * TorvikWiimote::kKpadStatusBytes), kFill);
}

TEST_F(KpadReadTest, OnlyRecordZeroReportsPressedAndReleasedButtons) {
  constexpr uint32_t kA = 0x0800;
  HostState().keys[SDL_SCANCODE_Z] = 1;
  ASSERT_EQ(KPADReadEx_HLE(0, kBuffer, 16, kError), 3);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t record = kBuffer + TorvikWiimote::kKpadStatusBytes * i;
    EXPECT_EQ(Memory::Read32(record), kA) << i;                      // held
    EXPECT_EQ(Memory::Read32(record + 4), i == 0 ? kA : 0u) << i;  // pressed
    EXPECT_EQ(Memory::Read32(record + 8), 0u) << i;                 // released
  }
  // The next frame releases A: record 0 reports it against what this buffer last reported.
  HostState().keys[SDL_SCANCODE_Z] = 0;
  ++g_gxFrameCount;
  Advance(16ms);
  ASSERT_GE(KPADReadEx_HLE(0, kBuffer, 16, kError), 1);
  EXPECT_EQ(Memory::Read32(kBuffer), 0u);
  EXPECT_EQ(Memory::Read32(kBuffer + 4), 0u);
  EXPECT_EQ(Memory::Read32(kBuffer + 8), kA);
}

TEST_F(KpadReadTest, AnUnservedChannelReportsNoDevice) {
  EXPECT_EQ(KPADReadEx_HLE(2, kBuffer, 16, kError), 0);
  EXPECT_EQ(Error(), -2);
  std::vector<uint8_t> expected(TorvikWiimote::kKpadStatusBytes, 0);
  expected[92] = 253;
  expected[93] = 255;
  EXPECT_EQ(Bytes(kBuffer, TorvikWiimote::kKpadStatusBytes), expected);
  EXPECT_EQ(Memory::Read32(kBuffer + TorvikWiimote::kKpadStatusBytes), kFill);
  EXPECT_EQ(Local().stepCounter, 0u);
}

TEST_F(KpadReadTest, AnEmptyRequestWritesOnlyTheError) {
  const uint32_t requests[][2] = {{kBuffer, 0}, {0, 16}};
  for (const auto& request : requests) {
    EXPECT_EQ(KPADReadEx_HLE(0, request[0], request[1], kError), 0);
    EXPECT_EQ(Error(), -2);
    EXPECT_EQ(Memory::Read32(kBuffer), kFill);
  }
  EXPECT_EQ(KPADReadEx_HLE(0, kBuffer, 0, 0), 0);  // a null error address is not written
}

TEST_F(KpadReadTest, AGuestFaultEndsTheReadWithoutAnError) {
  EXPECT_EQ(KPADReadEx_HLE(0, 0x7F000000, 16, kError), 0);
  EXPECT_EQ(Memory::Read32(kError), kFill);
}

// The read swallows a fault of the game's MotionPlus routine; the work block's words it pointed at the guest stack
// for the call are the game's own again, since the game's code reads them next.
TEST_F(KpadReadTest, AFaultInTheGamesMotionPlusRoutineLeavesItsWorkBlockAsItWas) {
  SetUpMotionPlus();
  const uint32_t words = kSolverBlock + 3488;
  const uint32_t before[3] = {0xAAAA0001, 0xAAAA0002, 0xAAAA0003};
  for (uint32_t i = 0; i < 3; ++i) Memory::Write32(words + 4 * i, before[i]);
  MotionPlusRoutine::g_faults = true;
  EXPECT_EQ(KPADReadEx_HLE(0, kBuffer, 16, kError), 0);
  ASSERT_EQ(MotionPlusRoutine::g_calls.size(), 1u) << "the routine ran and faulted";
  EXPECT_NE(MotionPlusRoutine::g_calls[0].patched[0], before[0]);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Memory::Read32(words + 4 * i), before[i]) << i;
}

TEST_F(KpadReadTest, UnifiedStatusRepeatsTheOldestSampleAndMarksUnservedChannels) {
  ASSERT_EQ(KPADReadEx_HLE(0, kBuffer, 16, kError), 3);
  KPADGetUnifiedWpadStatus_HLE(0, kOtherBuffer, 5);
  EXPECT_EQ(Bytes(kOtherBuffer + 3 * 64, 64), Bytes(kOtherBuffer + 2 * 64, 64));
  EXPECT_EQ(Bytes(kOtherBuffer + 4 * 64, 64), Bytes(kOtherBuffer + 2 * 64, 64));
  KPADGetUnifiedWpadStatus_HLE(1, kOtherBuffer, 2);
  for (uint32_t record = kOtherBuffer; record < kOtherBuffer + 128; record += 64) {
    EXPECT_EQ(Memory::Read8(record + 40), 253);
    EXPECT_EQ(Memory::Read8(record + 41), 255);
    EXPECT_EQ(Memory::Read32(record), 0u);
  }
}
}  // namespace
