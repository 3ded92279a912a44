// The AI replacements and the audio time step: blocks per tick, what is kept, the DMA callback and the task
// callbacks through the registry, the bytes that reach the output, and the poll's elapsed time.
#include "hle/audio/ai_dma.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cpu/translated_function_registry.h"
#include "hle/audio/audio_backend.h"
#include "hle/audio/audio_poll.h"
#include "hle/audio/dsp_hle.h"
#include "hle/os/fake_host_time.h"
#include "hle/os/guest_clock.h"
#include "hle/os/interrupts.h"
#include "support/guest_memory_fixture.h"
#include "support/recording_audio_output.h"
#include "support/substring_count.h"

namespace {
// Drives the AI calls as a guest would: set up a DMA buffer, register a callback, start DMA, then
// hand elapsed microseconds to Audio_HLE_Tick and check what ran and what was played. The guest
// callbacks are native functions registered under guest addresses; they append to g_calls, so its
// order is the order of execution. The played bytes land in the fixture's recording output. A
// 640-byte block lasts 5 ms, so the expected calls, bytes and leftover time all follow from the
// time handed in.
constexpr uint32_t kBuffer = 0x80200000;
constexpr uint32_t kDmaCallback = 0x80240000;
constexpr uint32_t kNestingCallback = 0x80240010;
constexpr uint32_t kTaskCallback = 0x80240020;
constexpr uint32_t kThrowingCallback = 0x80240030;
constexpr uint32_t kTask = 0x80250000;

std::vector<std::string> g_calls;
void DmaCallback(CpuContext*) {
  // The word is read while the callback runs, so each entry also shows what the in-callback flag
  // was during the call, which a check after the tick could not.
  g_calls.push_back("dma in=" + std::to_string(Memory::Read32(AiHle::kAiInCallbackWord)));
}
void NestingCallback(CpuContext* ctx) {
  g_calls.push_back("nesting");
  // Re-enters the tick from its own callback with the time of one whole 5 ms block.
  Audio_HLE_Tick(ctx, 5000);
}
void TaskCallback(CpuContext*) { g_calls.push_back("task"); }
void ThrowingCallback(CpuContext*) {
  g_calls.push_back("throwing");
  throw std::runtime_error("guest fault");
}
struct Registration {
  // Runs when the static g_registration is constructed, so the registry can resolve the four
  // addresses before a test starts.
  Registration() {
    for (auto [address, entry] : {std::pair{kDmaCallback, &DmaCallback}, std::pair{kNestingCallback, &NestingCallback},
                                  std::pair{kTaskCallback, &TaskCallback},
                                  std::pair{kThrowingCallback, &ThrowingCallback}}) {
      TranslatedFunctionRegistry::Register({address, "test_ai_callback", 0, 0, 0, nullptr, entry, 0, 0});
    }
  }
} g_registration;

class AiDma : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g_calls.clear();
    // AIInit prints its line before the test body begins, so it has to be caught here; stderr_
    // keeps it for the test that looks for it.
    testing::internal::CaptureStderr();
    OSStopAudioSystem_80045FC0();
    AIInit_80061600(0);
    AxDspHle::Init();
    stderr_ = testing::internal::GetCapturedStderr();
  }
  void TearDown() override { OSStopAudioSystem_80045FC0(); }

  // A 640-byte buffer (5 ms) whose frame i holds (i, −i), with the callback and DMA running.
  void StartFiveMillisecondDma(uint32_t callback) {
    for (uint32_t i = 0; i < 160; ++i) {
      Memory::Write16(kBuffer + 4 * i, static_cast<uint16_t>(i));
      // Opposite signs make the two samples of a frame distinguishable, so an exchange shows:
      // frame 1 is (1, −1) in guest memory and (−1, 1) at the output.
      Memory::Write16(kBuffer + 4 * i + 2, static_cast<uint16_t>(-static_cast<int16_t>(i)));
    }
    AIInitDMA_80061510(kBuffer, 640);
    AIRegisterDMACallback_800614c0(callback);
    AIStartDMA_80061590();
  }

  // A fixture member, so it exists before SetUp runs and before any test starts DMA.
  test_support::RecordingAudioOutput output_;
  std::string stderr_;
};

TEST_F(AiDma, ATwelveMillisecondTickPlaysTwoBlocksAndKeepsTheRest) {
  StartFiveMillisecondDma(kDmaCallback);
  // 12 ms pays for two 5 ms blocks, which gives two callbacks and 2 * 640 = 1280 bytes; 2 ms stay
  // accumulated.
  Audio_HLE_Tick(nullptr, 12'000);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"dma in=1", "dma in=1"}));
  EXPECT_EQ(Memory::Read32(AiHle::kAiInCallbackWord), 0u);
  EXPECT_EQ(output_.recorded.bytes.size(), 1280u);
  const AiHle::AiSnapshot ai = AiHle::Snapshot();
  EXPECT_NEAR(ai.accumulatedSeconds, 0.002, 1e-12);
  // The 2 ms left count as progress into the next block: at 128 bytes per ms that is 256 bytes,
  // and 640 − 256 = 384.
  EXPECT_EQ(ai.bytesLeft, 384u);
  EXPECT_EQ(AIGetDMABytesLeft_800615b0(), 384u);
}

TEST_F(AiDma, ATickPlaysAtMostFourBlocksAndOwesTheRestToLaterTicks) {
  StartFiveMillisecondDma(kDmaCallback);
  // 100 ms is worth twenty blocks; four are played, and 100 − 4 * 5 = 80 ms remain owed.
  Audio_HLE_Tick(nullptr, 100'000);
  EXPECT_EQ(g_calls.size(), 4u);
  EXPECT_NEAR(AiHle::Snapshot().accumulatedSeconds, 0.080, 1e-12);
  // No new time is added, so these four blocks are paid for by the debt alone.
  Audio_HLE_Tick(nullptr, 0);
  EXPECT_EQ(g_calls.size(), 8u);
}

TEST_F(AiDma, TheOutputGetsEachFrameWithItsSamplesExchanged) {
  StartFiveMillisecondDma(kDmaCallback);
  Audio_HLE_Tick(nullptr, 6'000);
  const std::vector<int16_t> samples = output_.recorded.Samples();
  ASSERT_EQ(samples.size(), 320u);
  // Frame 0 is (0, 0) and cannot show the exchange; frames 1 and 2 can. The last frame, 159, is
  // checked below to show the whole block was converted.
  EXPECT_EQ((std::vector<int16_t>(samples.begin(), samples.begin() + 6)), (std::vector<int16_t>{0, 0, -1, 1, -2, 2}));
  EXPECT_EQ(samples[318], -159);
  EXPECT_EQ(samples[319], 159);
}

TEST_F(AiDma, WithoutDmaElapsedTimeIsDropped) {
  StartFiveMillisecondDma(kDmaCallback);
  OSStopAudioSystem_80045FC0();
  // With DMA stopped the 50 ms must not pile up, or the next start would open with a burst of
  // overdue blocks.
  Audio_HLE_Tick(nullptr, 50'000);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(AiHle::Snapshot().accumulatedSeconds, 0.0);
  // A zero length gives no block to play even though DMA is started, and the time is dropped here
  // as well.
  AIInitDMA_80061510(kBuffer, 0);
  AIStartDMA_80061590();
  Audio_HLE_Tick(nullptr, 50'000);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(AiHle::Snapshot().accumulatedSeconds, 0.0);
}

TEST_F(AiDma, ATickFromInsideTheCallbackOnlyAddsItsTime) {
  StartFiveMillisecondDma(kNestingCallback);
  // The time balance is 6 ms, plus 5 ms from each of four nested ticks, minus four blocks of 5 ms,
  // which leaves 6 ms. The nested calls only add time; the outer loop plays the blocks.
  Audio_HLE_Tick(nullptr, 6'000);
  // Each nested 5 ms makes the next block due, up to the four of one tick.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"nesting", "nesting", "nesting", "nesting"}));
  EXPECT_NEAR(AiHle::Snapshot().accumulatedSeconds, 0.006, 1e-12);
}

TEST_F(AiDma, AnExceptionFromTheCallbackEndsTheTickAndTheNextTickRunsAgain) {
  StartFiveMillisecondDma(kThrowingCallback);
  EXPECT_THROW(Audio_HLE_Tick(nullptr, 6'000), std::runtime_error);
  // The exception leaves through the tick, which must still put the caller's CPU context back.
  EXPECT_EQ(CurrentCpuContextOrNull(), &ctx_);
  // The guest word keeps the 1 it had during the call, since the callback never returned normally.
  EXPECT_EQ(Memory::Read32(AiHle::kAiInCallbackWord), 1u);
  AIRegisterDMACallback_800614c0(kDmaCallback);
  // The next tick must not be taken for a nested one, or it would only add its time. The single
  // "dma" entry also shows that the failed block is not owed any more: 1 ms left plus 5 ms makes
  // one block, while 6 plus 5 would make two.
  Audio_HLE_Tick(nullptr, 5'000);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"throwing", "dma in=1"}));
}

TEST_F(AiDma, ADeferredPollWhileInterruptsAreOffLeavesTheGapToTheNextPoll) {
  StartFiveMillisecondDma(kDmaCallback);
  GuestClock::Clock clock(&FakeHostTime::Now);
  GuestClock::ScopedActiveClock active(clock);
  InterruptsDisabledScope restoresTheLevel;
  // A fresh thread, so that its first poll has no earlier poll to measure from and hands over no
  // time.
  std::thread([] {
    OS__EnableInterrupts_8004af30();
    // Sets the starting point for the elapsed time; nothing is due yet.
    Audio_HLE_PollDeferred();
    FakeHostTime::Advance(std::chrono::milliseconds(6));
    OS__DisableInterrupts_8004af10();
    // With interrupts off this poll neither plays nor moves the starting point, although 6 ms
    // would be enough for a block.
    Audio_HLE_PollDeferred();
    EXPECT_TRUE(g_calls.empty());
    FakeHostTime::Advance(std::chrono::milliseconds(6));
    OS__EnableInterrupts_8004af30();
    // Sees both gaps together, 6 + 6 = 12 ms, hence two blocks and 2 ms left. Had the deferred
    // poll used up its 6 ms, only one block would follow.
    Audio_HLE_PollDeferred();
  }).join();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"dma in=1", "dma in=1"}));
  EXPECT_NEAR(AiHle::Snapshot().accumulatedSeconds, 0.002, 1e-12);
}

TEST_F(AiDma, TaskCallbacksRunAfterTheDmaCallbackOfTheSameBlock) {
  // The callback's address is found through the task's own field in guest memory, so it has to be
  // written before the task runs.
  Memory::Write32(kTask + AxDspHle::kTaskCallback, kTaskCallback);
  AxDspHle::AssertTask(kTask);
  StartFiveMillisecondDma(kDmaCallback);
  // Two blocks are due. The task was asserted once, so its callback appears after the first
  // block's DMA callback and not after the second's.
  Audio_HLE_Tick(nullptr, 11'000);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"dma in=1", "task", "dma in=1"}));
}

TEST_F(AiDma, AnUnregisteredCallbackIsSkippedWithOneLinePerRegistration) {
  StartFiveMillisecondDma(0x80270000);
  testing::internal::CaptureStderr();
  // Two blocks share one line. The 1 ms left over plus the later 6 ms gives a third block, which
  // prints again because the callback was registered anew.
  Audio_HLE_Tick(nullptr, 11'000);
  AIRegisterDMACallback_800614c0(0x80270000);
  Audio_HLE_Tick(nullptr, 6'000);
  EXPECT_EQ(CountOf(testing::internal::GetCapturedStderr(), "[audio] Audio: AI DMA callback not registered; skipping\n"),
            2);
  // A callback that cannot be found does not hold back the sound: all three blocks are played.
  EXPECT_EQ(output_.recorded.bytes.size(), 3u * 640u);
}

TEST_F(AiDma, AnUnreadableBufferDisablesDmaUntilTheNextStart) {
  AIInitDMA_80061510(0x70000000, 640);
  AIRegisterDMACallback_800614c0(kDmaCallback);
  AIStartDMA_80061590();
  testing::internal::CaptureStderr();
  // Time for two blocks, but the first failed read turns DMA off, so there is one line, and the
  // callback is not run for a block that could not be read.
  Audio_HLE_Tick(nullptr, 10'000);
  EXPECT_EQ(CountOf(testing::internal::GetCapturedStderr(),
                    "[audio] Audio: failed to read DMA buffer; disabling audio DMA\n"),
            1);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(AiHle::Snapshot().dmaEnabled);
}

TEST_F(AiDma, WithoutAnOutputDeviceTheCallbacksStillRun) {
  AudioBackend::Instance().Shutdown();
  output_.recorded.failOpen = true;
  // Capture starts before the DMA start, since that is where the failed open is reported.
  testing::internal::CaptureStderr();
  StartFiveMillisecondDma(kDmaCallback);
  Audio_HLE_Tick(nullptr, 11'000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_NE(err.find("[audio] AIStartDMA: audio backend init failed\n"), std::string::npos);
  EXPECT_LE(CountOf(err, "[audio] Audio: audio backend unavailable; dropping samples\n"), 1);
  EXPECT_TRUE(output_.recorded.bytes.empty());
}

// Three seconds of 5 ms ticks without a device: every block's callback runs, the device is tried once a second and
// its failure printed once. When it appears, the blocks reach it within a second, and its return is said once.
TEST_F(AiDma, WithoutAnOutputDeviceTheTimeStepTriesItOnceASecondAndPlaysOnWhenItAppears) {
  AudioBackend::Instance().Shutdown();
  output_.recorded.failOpen = true;
  output_.recorded.attemptCount = 0;
  testing::internal::CaptureStderr();
  StartFiveMillisecondDma(kDmaCallback);
  // Two clocks move in step: the audio clock decides when the device may be tried again, the
  // tick's argument how many blocks are due.
  const auto tick = [] {
    test_support::AdvanceAudioClock(std::chrono::milliseconds(5));
    Audio_HLE_Tick(nullptr, 5'000);
  };
  for (int ticks = 0; ticks < 600; ++ticks) tick();
  // The sum of many 5 ms steps can fall just short of a block boundary, so the last block may be
  // one tick late.
  EXPECT_NEAR(static_cast<double>(g_calls.size()), 600.0, 1.0);
  // At the DMA start, then after one, two and (unless the rounding of the time step put it a tick later) three
  // seconds.
  EXPECT_GE(output_.recorded.attemptCount, 3u);
  EXPECT_LE(output_.recorded.attemptCount, 4u);
  EXPECT_TRUE(output_.recorded.bytes.empty());
  output_.recorded.failOpen = false;
  int ticksUntilHeard = 0;
  // The bound of 1000 ticks makes a device that is never opened fail the check below instead of
  // looping forever.
  while (output_.recorded.bytes.empty() && ticksUntilHeard < 1000) {
    tick();
    ++ticksUntilHeard;
  }
  EXPECT_LE(ticksUntilHeard, 201) << "a second of 5 ms ticks, and one for the rounding of the time step";
  for (int ticks = 0; ticks < 10; ++ticks) tick();
  // The block that ended the loop plus ten more make eleven, give or take one for the same
  // rounding.
  EXPECT_NEAR(static_cast<double>(output_.recorded.bytes.size()), 11 * 640.0, 640.0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(err, "[audio] SDL_OpenAudioDeviceStream failed: no device for the test\n"), 1) << err;
  EXPECT_EQ(CountOf(err, " failed attempts; sound resumes\n"), 1) << err;
  EXPECT_LE(CountOf(err, "[audio] "), 4) << err;
}

TEST_F(AiDma, TheRegistersRoundTheStartAndLengthButSamplesComeFromTheGivenStart) {
  constexpr uint32_t kStart = 0x80200018;
  for (uint32_t i = 0; i < 0x280 / 2; ++i) Memory::Write16(kStart + 2 * i, static_cast<uint16_t>(i + 1));
  // The start register shows 0x80200018 without its top address bit and rounded down to 32 bytes,
  // 0x00200000; the length 0x285 becomes 0x280.
  AIInitDMA_80061510(kStart, 0x285);
  EXPECT_EQ(AIGetDMAStartAddr_800615c0(), 0x00200000u);
  EXPECT_EQ(AIGetDMALength_800615E0(), 0x280u);
  AIRegisterDMACallback_800614c0(kDmaCallback);
  AIStartDMA_80061590();
  Audio_HLE_Tick(nullptr, 6'000);
  const std::vector<int16_t> samples = output_.recorded.Samples();
  ASSERT_EQ(samples.size(), 0x140u);
  // Sample values count from 1 at the given start, so 2 and 1 are its first frame exchanged.
  // Reading from the rounded start would begin 24 bytes earlier.
  EXPECT_EQ(samples[0], 2);
  EXPECT_EQ(samples[1], 1);
}

TEST_F(AiDma, ABufferAcrossTwoRegionsIsReadSampleBySample) {
  constexpr uint32_t kAcross = 0x81800000 - 0x140;  // the last 320 bytes of MEM1, the first of the overlay behind it
  for (uint32_t i = 0; i < 320; ++i) Memory::Write16(kAcross + 2 * i, static_cast<uint16_t>(1000 + i));
  AIInitDMA_80061510(kAcross, 640);
  AIRegisterDMACallback_800614c0(kDmaCallback);
  AIStartDMA_80061590();
  Audio_HLE_Tick(nullptr, 6'000);
  const std::vector<int16_t> samples = output_.recorded.Samples();
  ASSERT_EQ(samples.size(), 320u);
  EXPECT_EQ((std::vector<int16_t>(samples.begin(), samples.begin() + 4)), (std::vector<int16_t>{1001, 1000, 1003, 1002}));
  // Index 160 is the first sample behind the boundary. It holds 1160, which comes out second in
  // its frame, after 1161.
  EXPECT_EQ(samples[160], 1161);
  EXPECT_EQ(samples[161], 1160);
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(AiDma, RegisteringACallbackReturnsThePreviousOne) {
  // Zero means that set-up left no callback registered.
  EXPECT_EQ(AIRegisterDMACallback_800614c0(kDmaCallback), 0u);
  EXPECT_EQ(AIRegisterDMACallback_800614c0(kTaskCallback), kDmaCallback);
  EXPECT_EQ(Memory::Read32(AiHle::kAiCallbackWord), kTaskCallback);
  EXPECT_EQ(AICheckInit_800615F0(), 1u);
  EXPECT_NE(stderr_.find("[audio] AIInit_80061600 called: Audio subsystem initialized (HLE)\n"), std::string::npos);
}

TEST(AudioPollDelta, FirstPollIsZeroThenElapsedTimeClampedAndBackwardStepsZero) {
  GuestClock::Clock clock(&FakeHostTime::Now);
  GuestClock::ScopedActiveClock active(clock);
  std::thread([] {
    EXPECT_EQ(AiHle::ConsumeAudioPollDeltaMicros(), 0u);
    FakeHostTime::Advance(std::chrono::microseconds(12'345));
    EXPECT_EQ(AiHle::ConsumeAudioPollDeltaMicros(), 12'345u);
    FakeHostTime::Advance(std::chrono::nanoseconds(1'999));
    // Whole microseconds are handed out: 1999 ns truncates to 1.
    EXPECT_EQ(AiHle::ConsumeAudioPollDeltaMicros(), 1u);
    FakeHostTime::Advance(std::chrono::seconds(1));
    // A gap of a second is cut to 100 ms, which bounds the blocks a stall can make due.
    EXPECT_EQ(AiHle::ConsumeAudioPollDeltaMicros(), 100'000u);
    FakeHostTime::Advance(std::chrono::microseconds(-5));
    // A clock that steps back must give 0; an unsigned difference would otherwise come out huge.
    EXPECT_EQ(AiHle::ConsumeAudioPollDeltaMicros(), 0u);
  }).join();
}
}  // namespace
