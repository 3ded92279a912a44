// Retraces in guest time: the catch-up after a stall, the fixed phase, the flushed configuration, callbacks,
// deferred and forced retraces and the idle loop's wait.
#include "hle/vi/vi_retrace.h"

#include "cpu/translated_function_registry.h"
#include "hle/os/os_records.h"
#include "hle/vi/vi_api.h"
#include "memory/memory.h"
#include "vi_fixture.h"

namespace {
using namespace std::chrono_literals;

// Guest addresses that only need to be found in the function registry. The callback setters store
// them, and a retrace looks them up to reach the host lambdas below.
constexpr uint32_t kPreCallback = 0x80900200;
constexpr uint32_t kPostCallback = 0x80900240;

// What the test callbacks saw, in call order. It is global because the registered functions cannot
// reach the fixture.
struct CallbackCalls {
  std::vector<uint32_t> preArguments;
  std::vector<uint32_t> postArguments;
  std::vector<int32_t> preDisableCounts;
} g_callbacks;

// Registers both callbacks from a constructor that runs before main, so the addresses resolve in
// every test.
struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({kPreCallback, "test_pre_retrace", 0, 0, 0, nullptr,
                                          [](CpuContext* ctx) {
                                            g_callbacks.preArguments.push_back(ctx->r[3]);
                                            g_callbacks.preDisableCounts.push_back(GuestOs::RescheduleDisableCount());
                                            // Clobbers r3 as a real guest function may. The post
                                            // callback can then see the right count only if the
                                            // retrace loads the argument again before calling it.
                                            ctx->r[3] = 0xDEAD;
                                          },
                                          0, 0});
    TranslatedFunctionRegistry::Register({kPostCallback, "test_post_retrace", 0, 0, 0, nullptr,
                                          [](CpuContext* ctx) { g_callbacks.postArguments.push_back(ctx->r[3]); },
                                          0, 0});
  }
} g_registration;

class ViRetraces : public ViTest {
 protected:
  void SetUp() override {
    ViTest::SetUp();
    // The record outlives each test, so calls from an earlier one are cleared here.
    g_callbacks = {};
  }
};

// Time alone does not start the schedule. It begins with the first VI call, so the 100 ms before
// it are never owed as retraces.
TEST_F(ViRetraces, NothingIsProducedBeforeTheGamesFirstViCall) {
  Advance(100ms);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(Vi().retraceCount, 0u);
  EXPECT_FALSE(Vi().initialized);
}

TEST_F(ViRetraces, StallsAreCaughtUpOnePeriodApartWithinThePollLimit) {
  struct Case {
    std::chrono::nanoseconds stall;
    std::vector<uint32_t> countsAfterEachPoll;
  };
  // One poll produces at most 8 retraces. A stall of 11 periods gives 8, then the remaining 3,
  // then none. 100 ms holds 6 whole periods of 16.666 ms, and one nanosecond short of a period
  // gives nothing.
  const Case cases[] = {
      {100ms, {6, 6}},
      {kNtscPeriod * 8, {8, 8}},
      {kNtscPeriod * 8 + 1ms, {8, 8}},
      {kNtscPeriod * 11, {8, 11, 11}},
      {kNtscPeriod - 1ns, {0}},
  };
  for (const Case& c : cases) {
    ViHle::ResetViState();
    InitializeVi();
    const GuestClock::TimePoint start = Vi().lastRetrace;
    Advance(c.stall);
    for (const uint32_t expected : c.countsAfterEachPoll) {
      VI_HLE_PollRetrace(&ctx_);
      EXPECT_EQ(Vi().retraceCount, expected) << c.stall.count();
      // Each retrace is stamped with its slot and not with the poll time, so the leftover part of
      // a stall still counts towards the next retrace.
      EXPECT_EQ(Vi().lastRetrace, start + kNtscPeriod * expected) << c.stall.count();
    }
  }
}

TEST_F(ViRetraces, AHundredMillisecondStallEndsSixPeriodsOnWithoutDrift) {
  InitializeVi();
  const GuestClock::TimePoint start = Vi().lastRetrace;
  Advance(100ms);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(Vi().lastRetrace - start, 99'996us);
  // The phase stays fixed: a late poll does not move the next due time.
  Advance(17ms);
  // The clock is now at 117 ms and the seventh slot at 7 * 16.666 = 116.662 ms. Had the schedule
  // restarted at the late poll, at 100 ms, it would not be due until 116.666 ms, and the stamp
  // checked below would differ.
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(Vi().retraceCount, 7u);
  EXPECT_EQ(Vi().lastRetrace - start, 7 * kNtscPeriod);
}

TEST_F(ViRetraces, ConfigurationTakesEffectAtTheFirstRetraceAfterTheFlush) {
  InitializeVi();
  {
    // Stages the values directly under the lock that guards the state, without VIConfigure, and
    // leaves the flush mark unset so that the first retrace has to ignore them.
    std::lock_guard lock(g_viMutex);
    g_vi.pendingTvFormat = ViHle::kTvFormatPal;
    g_vi.pendingPeriodUs = ViHle::kPalPeriodUs;
    g_vi.pendingFbHeight = 574;
    g_vi.nextXfb = 0x81000000;
  }
  const GuestClock::TimePoint start = Vi().lastRetrace;
  Advance(kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(Vi().periodUs, ViHle::kNtscPeriodUs) << "staged, not flushed";
  EXPECT_EQ(Vi().currentXfb, 0u);

  VIFlush_HLE_800580b0(&ctx_);
  Advance(kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  // The retrace that applies the flush was due on the old period; the next one is due on the new one.
  EXPECT_EQ(Vi().lastRetrace, start + 2 * kNtscPeriod);
  EXPECT_EQ(Vi().periodUs, ViHle::kPalPeriodUs);
  EXPECT_EQ(Vi().tvFormat, ViHle::kTvFormatPal);
  EXPECT_EQ(Vi().fbHeight, 574u);
  EXPECT_EQ(Vi().currentXfb, 0x81000000u);
  EXPECT_EQ(Vi().shownXfb, 0x81000000u);
  EXPECT_EQ(Memory::Read32(0x806F4898), ViHle::kTvFormatPal);
  EXPECT_EQ(Memory::Read16(0x80717EB4), 574u);

  Advance(kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(Vi().retraceCount, 2u) << "a PAL period has not passed yet";
  // Adds just the difference between the periods, so exactly one PAL period has passed since the
  // last retrace.
  Advance(kPalPeriod - kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(Vi().retraceCount, 3u);
  EXPECT_EQ(Vi().lastRetrace, start + 2 * kNtscPeriod + kPalPeriod);
}

// The field flips once per retrace even when one poll produces several: from 0 it goes 1, 0, 1.
TEST_F(ViRetraces, EveryRetraceMirrorsTheCountAndTogglesTheField) {
  InitializeVi();
  Advance(3 * kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(Memory::Read32(0x806F48D4), 3u);
  EXPECT_EQ(Memory::Read8(0x806F4828), 1u);
  EXPECT_EQ(Memory::Read8(0x806F4834), 1u);
  EXPECT_EQ(Vi().field, 1u);
}

// No explicit initialization is needed here, as installing a callback is itself a VI call and
// starts the schedule. Each setter returns the callback it replaces: 0 at first, and the old
// address when the pre callback is removed at the end.
TEST_F(ViRetraces, CallbacksReceiveTheNewCountAndPostWaitsForTheFramework) {
  ctx_.r[3] = kPreCallback;
  VISetPreRetraceCallback_HLE_800567e0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  EXPECT_EQ(Memory::Read32(0x806F48A8), kPreCallback);
  ctx_.r[3] = kPostCallback;
  VISetPostRetraceCallback_HLE_80056830(&ctx_);
  EXPECT_EQ(Memory::Read32(0x806F48A4), kPostCallback);

  Advance(kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(g_callbacks.preArguments, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(g_callbacks.postArguments.empty()) << "the framework word is still 0";

  Memory::Write32(ViHle::kFrameworkReadyWord, 1);
  // Two retraces fall due in one poll. Each runs its own callbacks with its own count, so the
  // calls are not merged into one.
  Advance(2 * kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(g_callbacks.preArguments, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(g_callbacks.postArguments, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(g_callbacks.preDisableCounts, (std::vector<int32_t>{1, 1, 1})) << "callbacks cannot switch threads";
  // The count raised around the callbacks must come back to 0, or guest threads could no longer
  // switch afterwards.
  EXPECT_EQ(GuestOs::RescheduleDisableCount(), 0);

  ctx_.r[3] = 0;
  VISetPreRetraceCallback_HLE_800567e0(&ctx_);
  EXPECT_EQ(ctx_.r[3], kPreCallback);
}

TEST_F(ViRetraces, DeferredRetracesNeedInterruptsAndNeverTouchTheRenderer) {
  InitializeVi();
  Advance(3 * kNtscPeriod);
  OsHleInternal::g_interrupts_enabled = false;
  // With interrupts off the call produces nothing, although three retraces are due. They stay owed
  // and can be produced later.
  VI_HLE_ProcessRetracesDeferred(8);
  EXPECT_EQ(Vi().retraceCount, 0u);

  OsHleInternal::g_interrupts_enabled = true;
  // The argument caps how many are produced: 2 of the 3 due here, and none for the 0 below.
  VI_HLE_ProcessRetracesDeferred(2);
  EXPECT_EQ(Vi().retraceCount, 2u);
  VI_HLE_ProcessRetracesDeferred(0);
  EXPECT_EQ(Vi().retraceCount, 2u);
  EXPECT_EQ(ViTesting::g_recorded.eventPumps, 0);
  EXPECT_EQ(ViTesting::g_recorded.begun, 0);
}

// The clock does not move in this test, so the new retrace is stamped one period ahead of now.
// Taking the next slot instead of the current time keeps the phase unchanged.
TEST_F(ViRetraces, AForcedRetraceComesAtOnceOnTheSchedulesNextSlot) {
  InitializeVi();
  const GuestClock::TimePoint start = Vi().lastRetrace;
  VI_HLE_ForceRetrace(&ctx_);
  EXPECT_EQ(Vi().retraceCount, 1u);
  EXPECT_EQ(Vi().lastRetrace, start + kNtscPeriod);
  // With presentation the retrace keeps a renderer frame open.
  EXPECT_EQ(ViTesting::g_recorded.begun, 1);
  EXPECT_TRUE(g_tesseraFrameActive);
  VI_HLE_ForceRetrace(&ctx_);
  EXPECT_EQ(ViTesting::g_recorded.begun, 1) << "a frame is already open";
}

TEST_F(ViRetraces, ARetraceRequestedDuringARetraceIsDropped) {
  InitializeVi();
  // Set by hand to stand for a retrace in progress. The request is dropped, not queued, so the
  // count stays 0. The flag is global, which is why the test also clears it.
  ViHle::s_inAdvanceRetrace = true;
  VI_HLE_ForceRetrace(&ctx_);
  EXPECT_EQ(Vi().retraceCount, 0u);
  EXPECT_TRUE(VI_HLE_IsAdvancingRetrace());
  ViHle::s_inAdvanceRetrace = false;
}

TEST_F(ViRetraces, ARetraceWithAFinishedFrameBufferPresentsIt) {
  InitializeVi();
  VI_HLE_SetXfbReady(0x81000000);
  // Marks a renderer frame as open, so the retrace has one to end when it presents.
  g_tesseraFrameActive = true;
  VI_HLE_ForceRetrace(&ctx_);
  EXPECT_EQ(ViTesting::g_recorded.ended, 1);
  EXPECT_EQ(ViTesting::g_recorded.overlayDraws, 1);
  // A zero anchor and a zero interval tell the renderer that this present follows no schedule.
  EXPECT_EQ(ViTesting::g_recorded.schedules.back(), (std::pair<uint64_t, uint64_t>{0, 0})) << "unpaced";
  // Presenting uses up the finished buffer, so the next retrace does not present it again.
  EXPECT_FALSE(Vi().xfbReady);
}

TEST_F(ViRetraces, ABlackRetraceWithoutTheStartupScreenPresentsWithoutTheOverlay) {
  InitializeVi();
  ctx_.r[3] = 1;
  VISetBlack_HLE_80058250(&ctx_);
  // Black is staged like the rest of the configuration, so it needs a flush before the retrace can
  // act on it.
  VIFlush_HLE_800580b0(&ctx_);
  g_tesseraFrameActive = true;
  VI_HLE_ForceRetrace(&ctx_);
  EXPECT_EQ(ViTesting::g_recorded.ended, 1);
  EXPECT_EQ(ViTesting::g_recorded.overlayDraws, 0);

  ViTesting::g_recorded.startupScreenVisible = true;
  g_tesseraFrameActive = true;
  VI_HLE_ForceRetrace(&ctx_);
  // The counter runs over both retraces. It was 0 after the first, so this draw comes from the
  // second, where the startup screen is visible.
  EXPECT_EQ(ViTesting::g_recorded.overlayDraws, 1);
}

TEST_F(ViRetraces, IdleWaitSleepsAtMostOneMillisecondAndPreciselyToANearRetrace) {
  InitializeVi();
  const GuestClock::TimePoint due = Vi().lastRetrace + kNtscPeriod;
  struct Case {
    std::chrono::nanoseconds before;
    std::chrono::nanoseconds sleptTo;  // relative to the due time
    bool spins;
  };
  // Three ranges of remaining time, with a 500 us margin for the precise wait. At 3 ms the slice
  // ends 2 ms before the retrace. At 900 us the kernel sleep covers 400 us, and 50 spins of 10 us
  // cover the rest.
  const Case cases[] = {
      {3ms, -2ms, false},         // a 1 ms slice, no spin
      {400us, 0ns, false},        // within the margin: the kernel sleep goes to the retrace
      {900us, -500us, true},      // the kernel sleep ends 500 us early, the rest is spun
  };
  for (const Case& c : cases) {
    ViTesting::g_recorded = {};
    // The clock is set back for each case. This works because the wait only passes time and
    // produces no retrace, so the due time stays the same.
    FakeHostTime::g_nanoseconds = HostOf(due - c.before).time_since_epoch().count();
    VI_HLE_WaitForNextRetracePoll();
    ASSERT_EQ(ViTesting::g_recorded.sleeps.size(), 1u) << c.before.count();
    EXPECT_EQ(ViTesting::g_recorded.sleeps[0], HostOf(due + c.sleptTo)) << c.before.count();
    EXPECT_EQ(ViTesting::g_recorded.spins > 0, c.spins) << c.before.count();
  }
  ViTesting::g_recorded = {};
  // The last case left the clock exactly at the due time, which already counts as due.
  VI_HLE_WaitForNextRetracePoll();
  EXPECT_TRUE(ViTesting::g_recorded.sleeps.empty()) << "the retrace is due: no wait";
}
}  // namespace
