// The bridge to the game's MotionPlus routine, the solver hash and the work block's capture and restore.
#include "hle/wpad/motion_plus.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "hle/wpad/wiimote_fixture.h"

namespace {
using MotionPlusRoutine::g_calls;
using TorvikWiimote::Sample;

class MotionPlusTest : public WiimoteTest {
 protected:
  static constexpr uint32_t kR1 = 0x80400000;
  // Each byte holds the low eight bits of its offset, so a byte copied from the wrong place can be
  // recognised: offset 3500 holds 172.
  void FillBlock(uint32_t block) {
    for (uint32_t i = 0; i < TorvikWiimote::kSolverWorkBytes; ++i) Memory::Write8(block + i, static_cast<uint8_t>(i));
  }
};

TEST_F(MotionPlusTest, TheRoutineRunsOnAPreparedStackAndThePatchedWordsComeBack) {
  SetUpMotionPlus();
  // The channels' work blocks lie 3504 bytes apart, so using channel 1 also checks the stride.
  const uint32_t block = kSolverBlock + 3504;  // channel 1
  const uint32_t before[3] = {0xAAAA0001, 0xAAAA0002, 0xAAAA0003};
  for (uint32_t i = 0; i < 3; ++i) Memory::Write32(block + 3488 + 4 * i, before[i]);
  Sample sample;
  sample.duration = 0.00625;
  sample.acceleration = {0.5, -1.0, 0.25};
  TorvikWiimote::ProcessMotionPlus(sample, 1);

  ASSERT_EQ(g_calls.size(), 1u);
  const MotionPlusRoutine::Call& call = g_calls[0];
  // The call gets its own stack pointer 1024 bytes below the caller's. The three records lie 256,
  // 320 and 448 bytes above it, outside the stack the routine grows downwards.
  EXPECT_EQ(call.r1, kR1 - 1024);
  EXPECT_EQ(call.r3, 1u);
  EXPECT_EQ(call.r4, kR1 - 576);
  EXPECT_EQ(call.r5, 2u);
  EXPECT_EQ(call.r6, 1u);
  EXPECT_EQ(call.r7, kR1 - 704);
  EXPECT_EQ(call.f1, 0.00625);
  // These words were read during the call, when two of them pointed at the raw record. The loop
  // below reads them after the call, when the earlier values must be back.
  EXPECT_EQ(call.patched[0], kR1 - 768);
  EXPECT_EQ(call.patched[1], kR1 - 768);
  EXPECT_EQ(call.patched[2], 0u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Memory::Read32(block + 3488 + 4 * i), before[i]) << i;

  // The raw record with the MotionPlus flag and the KPAD input's acceleration.
  EXPECT_EQ(Memory::Read8(kR1 - 768 + 62), 16);
  // The bit patterns of the floats 0.5 and 0.25, the x and z of the acceleration.
  EXPECT_EQ(Memory::Read32(kR1 - 704 + 12), 0x3F000000u);
  EXPECT_EQ(Memory::Read32(kR1 - 704 + 20), 0x3E800000u);
  ASSERT_TRUE(sample.motionPlusValid);
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(sample.motionPlusBlock[i], MotionPlusRoutine::kOutputBase + i) << i;
  EXPECT_EQ(ctx_.r[1], kR1);  // the caller's context is untouched
}

TEST_F(MotionPlusTest, WithoutTheGamesWorkTheSampleKeepsNoBlockAndNothingIsWritten) {
  // A marker where the raw record would be built; it survives only if the bridge gives up before
  // writing.
  Memory::Write32(kR1 - 768, 0x12345678);
  const auto skipped = [&](uint32_t channel) {
    Sample sample;
    TorvikWiimote::ProcessMotionPlus(sample, channel);
    return !sample.motionPlusValid && g_calls.empty() && Memory::Read32(kR1 - 768) == 0x12345678;
  };
  EXPECT_TRUE(skipped(0));  // base word 0
  EXPECT_EQ(TorvikWiimote::OnlineSolverWork(0), 0u);
  SetUpMotionPlus();
  // The work exists now, so channel 4 is refused for its number alone; 0 to 3 are the valid ones.
  EXPECT_TRUE(skipped(4));
  ctx_.r[1] = 0x80000800;  // less than 4096 bytes of stack below
  EXPECT_TRUE(skipped(0));
}

// Every folded sample adds 61 bytes: one for the valid flag and 60 for the fifteen words of the
// block. A sample without a solver result still adds its zeros, so it changes the hash too. Words
// go in with the high byte first.
TEST_F(MotionPlusTest, SolverHashFoldsOnlyWhileATapeOrOnlinePlayRuns) {
  TorvikWiimote::g_solverHash = 0xcbf29ce484222325ull;
  Sample plain;
  TorvikWiimote::AccumulateSolverResult(plain);
  EXPECT_EQ(TorvikWiimote::g_solverHash, 0xcbf29ce484222325ull);

  HostState().recording = true;
  TorvikWiimote::AccumulateSolverResult(plain);
  EXPECT_EQ(TorvikWiimote::g_solverHash, 0x6e0dced21680d46full);  // 61 zero bytes

  // Back to the starting value, so the next expected hash covers the solved sample alone.
  TorvikWiimote::g_solverHash = 0xcbf29ce484222325ull;
  Sample solved;
  solved.motionPlusValid = true;
  solved.motionPlusBlock[0] = 0x01020304;
  TorvikWiimote::AccumulateSolverResult(solved);
  EXPECT_EQ(TorvikWiimote::g_solverHash, 0x87d573c5d2d671e0ull);  // 1, then 1 2 3 4, then 56 zeros
}

// The state is the 3504-byte block without the twelve bytes at 3488 to 3499, which leaves 3492.
// Those words are pointed at the guest stack during a call, so a restore must leave the ones in
// memory alone.
TEST_F(MotionPlusTest, CapturedStateLeavesOutThePatchedWordsAndRestoreKeepsThem) {
  SetUpMotionPlus();
  const uint32_t block = kSolverBlock + 2 * 3504;
  FillBlock(block);
  const std::vector<uint8_t> state = TorvikWiimote::CaptureOnlineSolverState(2);
  ASSERT_EQ(state.size(), 3492u);
  EXPECT_EQ(state[3487], static_cast<uint8_t>(3487));
  // The first byte after the gap: state index 3488 comes from block offset 3500.
  EXPECT_EQ(state[3488], static_cast<uint8_t>(3500));
  EXPECT_EQ(state[3491], static_cast<uint8_t>(3503));

  // The fill value 0xEE does not occur in the kept range, whose bytes run from 160 to 171, so an
  // overwritten word cannot pass unnoticed.
  TorvikWiimote::RestoreOnlineSolverState(2, std::vector<uint8_t>(3492, 0xEE));
  for (uint32_t offset = 0; offset < 3504; ++offset) {
    const bool kept = offset >= 3488 && offset < 3500;
    EXPECT_EQ(Memory::Read8(block + offset), kept ? static_cast<uint8_t>(offset) : 0xEE) << offset;
  }
}

// Without the game's work a capture is empty, and restoring that empty state does nothing, so the
// pair still round-trips. A full state has nowhere to go and must throw instead of being dropped
// silently.
TEST_F(MotionPlusTest, RestoreWithoutTheGamesWorkFailsUnlessTheStateIsEmpty) {
  EXPECT_TRUE(TorvikWiimote::CaptureOnlineSolverState(0).empty());
  TorvikWiimote::RestoreOnlineSolverState(0, {});
  try {
    TorvikWiimote::RestoreOnlineSolverState(0, std::vector<uint8_t>(3492));
    FAIL() << "restored into nothing";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Guest MotionPlus state is not initialized at the host's frame");
  }
}

TEST_F(MotionPlusTest, ModeByteIsReadPerChannel) {
  // The mode bytes lie 1640 bytes apart. Only channel 1's is set, so channel 0 reading 5 would
  // mean the stride was ignored.
  Memory::Write8(kModeByte + 1640, 5);
  EXPECT_EQ(TorvikWiimote::RequestedMplsMode(0), 0);
  EXPECT_EQ(TorvikWiimote::RequestedMplsMode(1), 5);
}
}  // namespace
