// Timed sleeps: deadlines, the timer pass with its per-pass limit and re-arm, the reconciler's lost-sleeper rule,
// and OS::SleepTicks parking on the injected guest clock.
#include "hle/os/sleep_timers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fake_host_time.h"
#include "guest_threads_fixture.h"
#include "hle/os/scheduler_pumps.h"

namespace {
using namespace std::chrono_literals;
using namespace GuestOs;
using namespace OsHleInternal;

// Checks timed sleeps against a clock that moves only when FakeHostTime is advanced, so deadlines
// can be hit to the tick. The pass tests fill the timer table directly, call ProcessSleepTimers
// and read the outcome from guest thread fields. The sleep tests enter through the guest call
// instead: the idle loop runs the timer pass and its wait advances the clock until the sleeper is
// due. A timer and a park mark are kept separately, and the mark is what lets a sleeper be found
// after its timer is gone.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
// Turns milliseconds of the fake clock into guest ticks: 5 ms are 303,750 ticks. Deadlines given
// to ScheduleSleepTimer are absolute times, not durations.
constexpr uint64_t kTicksPerMs = 60'750;

void NoPump(CpuContext*) {}
void NoAlarms(CpuContext*, uint32_t) {}
void NoWait() {}
// The timer pass only when the test runs it, so that a resume's reschedule does not start another.
constexpr SchedulerPumps kQuietPumps{&NoPump, &NoPump, &NoPump, &NoPump, &NoAlarms, &NoWait, {}, nullptr};

// The free functions under test work on whichever clock, timer table and pumps are active, and
// this fixture installs its own for the length of one test.
class SleepTimerPass : public GuestOsTest {
 protected:
  // A thread parked by a timed sleep: ready, suspended once, on no queue.
  static void Park(uint32_t thread) {
    // Priority 12 decides the run queue on which a woken thread is expected, and the single
    // suspension means that one wake brings the count to zero.
    MakeThread(thread, ThreadState::kReady, 12);
    SetSuspend(thread, 1);
  }

  // Declaration order matters: each scoped object refers to the member above it, so it is built
  // after that member and destroyed before it. The active clock or table is thus uninstalled while
  // it still exists.
  GuestClock::Clock clock_{&FakeHostTime::Now};
  GuestClock::ScopedActiveClock activeClock_{clock_};
  SleepTimers timers_;
  ScopedActiveSleepTimers activeTimers_{timers_};
  ScopedSchedulerPumps pumps_{kQuietPumps};
};

TEST(SleepDeadline, NegativeCountsDoNotSleepAndHugeOnesClampToTheLongestDeadline) {
  struct Case {
    const char* name;
    uint64_t now;
    // Carries a signed count in an unsigned type, so values from 1 << 63 upwards stand for
    // negative sleeps.
    uint64_t ticks;
    uint64_t deadline;
  };
  // kMax read as signed is -1, so that sleep ends at once, while (1 << 63) - 1 is positive and too
  // long to convert. In the last case kMax - 10 + 100 would wrap round to 89, a time long past,
  // and is clamped instead.
  const Case cases[] = {
      {"zero", 1000, 0, 1000},
      {"plain", 1000, 500, 1500},
      {"longest convertible", 1000, kLongestConvertibleSleepTicks, 1000 + kLongestConvertibleSleepTicks},
      {"too large to convert", 1000, kLongestConvertibleSleepTicks + 1, kMax},
      {"largest positive", 1000, (uint64_t{1} << 63) - 1, kMax},
      {"minus one", 1000, kMax, 1000},
      {"most negative", 1000, uint64_t{1} << 63, 1000},
      {"sum overflows", kMax - 10, 100, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SleepDeadline(c.now, c.ticks), c.deadline);
  }
}

TEST_F(SleepTimerPass, AThreadKeepsOnlyItsLatestTimer) {
  ScheduleSleepTimer(kThreadA, 100);
  ScheduleSleepTimer(kThreadB, 300);
  // Replaces the timer for 100 and adds the new one at the end of the table, so B's entry comes
  // first below.
  ScheduleSleepTimer(kThreadA, 200);
  const std::vector<SleepTimerEntry> entries = timers_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].thread, kThreadB);
  EXPECT_EQ(entries[1].thread, kThreadA);
  EXPECT_EQ(entries[1].deadline, 200u);
  CancelSleepTimer(kThreadA);
  EXPECT_FALSE(SleepTimerIsPending(kThreadA));
  EXPECT_TRUE(SleepTimerIsPending(kThreadB));
}

TEST_F(SleepTimerPass, TakesAtMost64ExpiredTimersPerPass) {
  constexpr uint32_t kFirst = 0x80200000;
  constexpr uint32_t kStride = 0x320;
  for (uint32_t i = 0; i < 70; ++i) {
    Park(kFirst + i * kStride);
    // A deadline of 0 has passed whatever the clock says, so all 70 timers are due in the first
    // pass.
    ScheduleSleepTimer(kFirst + i * kStride, 0);
    MarkParkOutstanding(kFirst + i * kStride);
  }
  EXPECT_TRUE(ProcessSleepTimers(&ctx_));
  // Timers are taken in the order they were added: threads 0 to 63 wake now, and 64 to 69 stay
  // suspended until the next pass.
  EXPECT_EQ(timers_.Entries().size(), 6u);
  EXPECT_EQ(Suspend(kFirst + 63 * kStride), 0);
  EXPECT_EQ(Queue(kFirst + 63 * kStride), RunQueueAddress(12));
  EXPECT_FALSE(timers_.IsParkOutstanding(kFirst));
  EXPECT_EQ(Suspend(kFirst + 64 * kStride), 1);
  EXPECT_TRUE(ProcessSleepTimers(&ctx_));
  EXPECT_TRUE(timers_.Entries().empty());
  EXPECT_EQ(Suspend(kFirst + 69 * kStride), 0);
  EXPECT_FALSE(ProcessSleepTimers(&ctx_));
}

TEST_F(SleepTimerPass, ExpiryDependsOnTheThreadsShape) {
  MakeThread(kThreadA, ThreadState::kRunning, 10);  // has not finished parking
  MakeThread(kThreadB, ThreadState::kWaiting, 10);
  SetSuspend(kThreadB, 1);
  Park(kThreadC);
  // Added before the others, so it stays ahead of A's entry, which is added to the end again when
  // it is re-armed.
  ScheduleSleepTimer(kThreadC, 2 * kTicksPerMs);
  for (const uint32_t thread : {kThreadA, kThreadB, 0x7F000000u}) ScheduleSleepTimer(thread, 0);
  MarkParkOutstanding(kThreadB);
  FakeHostTime::Advance(1ms);
  // The clock stands still until the next Advance, so this is also the time the pass sees.
  const uint64_t now = GuestClock::ReadTimeBase();

  testing::internal::CaptureStderr();
  EXPECT_TRUE(ProcessSleepTimers(&ctx_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] sleep-timer stale for thread 0x80101000 (state=4 suspends=1); dropped without consuming a "
            "suspension\n");
  // A timer may use up only the suspension made by its own sleep. B is waiting, not parked, so its
  // count belongs to someone else and stays, while the outdated timer and mark are removed.
  EXPECT_EQ(Suspend(kThreadB), 1);
  EXPECT_FALSE(timers_.IsParkOutstanding(kThreadB));
  EXPECT_EQ(Suspend(kThreadC), 1) << "not due yet";
  const std::vector<SleepTimerEntry> entries = timers_.Entries();
  ASSERT_EQ(entries.size(), 2u) << "the unmapped thread's timer is dropped silently";
  EXPECT_EQ(entries[0].thread, kThreadC);
  EXPECT_EQ(entries[1].thread, kThreadA);
  EXPECT_EQ(entries[1].deadline, now + kSleepRearmTicks) << "re-armed 2 ms later";

  // This is 2 ms in all, exactly C's deadline, and a timer is due when its deadline is reached.
  // A's was moved to 3 ms and stays.
  FakeHostTime::Advance(1ms);
  EXPECT_TRUE(ProcessSleepTimers(&ctx_));
  EXPECT_EQ(Suspend(kThreadC), 0);
  EXPECT_EQ(Queue(kThreadC), RunQueueAddress(12));
}

// The pass skips its work before the table's earliest deadline: a timer added or cancelled later moves it.
TEST_F(SleepTimerPass, TheEarliestDeadlineFollowsTheTable) {
  for (const uint32_t thread : {kThreadA, kThreadB, kThreadC}) {
    Park(thread);
    MarkParkOutstanding(thread);
  }
  ScheduleSleepTimer(kThreadA, 100 * kTicksPerMs);
  ScheduleSleepTimer(kThreadB, 5 * kTicksPerMs);
  ScheduleSleepTimer(kThreadC, 1 * kTicksPerMs);
  // C had the earliest deadline at 1 ms. With it gone the next one is B's at 5 ms, so the pass at
  // 4 ms has nothing to do.
  CancelSleepTimer(kThreadC);
  FakeHostTime::Advance(4ms);
  EXPECT_FALSE(ProcessSleepTimers(&ctx_));
  EXPECT_EQ(Suspend(kThreadC), 1) << "its timer was cancelled";
  FakeHostTime::Advance(1ms);
  EXPECT_TRUE(ProcessSleepTimers(&ctx_));
  EXPECT_EQ(Suspend(kThreadB), 0);
  EXPECT_EQ(Suspend(kThreadA), 1);
  // Brings the clock to 99 ms, one short of A's deadline. B's timer has been taken by then, so the
  // earliest deadline must have moved on to A's.
  FakeHostTime::Advance(94ms);
  EXPECT_FALSE(ProcessSleepTimers(&ctx_));
  FakeHostTime::Advance(1ms);
  EXPECT_TRUE(ProcessSleepTimers(&ctx_));
  EXPECT_EQ(Suspend(kThreadA), 0);
  EXPECT_TRUE(timers_.Entries().empty());
}

TEST_F(SleepTimerPass, ReconcilerResumesAParkedThreadWithoutATimerAfter100ms) {
  Park(kThreadA);
  MarkParkOutstanding(kThreadA);
  MakeThread(kThreadB, ThreadState::kRunning, 10);  // no longer park-shaped
  MarkParkOutstanding(kThreadB);
  struct Step {
    std::chrono::nanoseconds advance;
    int32_t suspendAfter;
  };
  // First seen at 0 ms; the passes at 50 ms and 100 ms (the first at least 100 ms later) follow.
  const Step steps[] = {{0ms, 1}, {49ms, 1}, {1ms, 1}, {49ms, 1}, {1ms, 0}};
  std::string log;
  for (const Step& step : steps) {
    // The time since the first pass runs 0, 49, 50, 99 and 100 ms. The steps at 49 and 99 show
    // that nothing happens just before a check is due.
    FakeHostTime::Advance(step.advance);
    testing::internal::CaptureStderr();
    // Stays false even in the step that resumes A: the result reports expired timers, and no timer
    // expired here.
    EXPECT_FALSE(ProcessSleepTimers(&ctx_));
    log += testing::internal::GetCapturedStderr();
    EXPECT_EQ(Suspend(kThreadA), step.suspendAfter);
  }
  EXPECT_EQ(log,
            "[os] reconciler: thread 0x80100000 park-shaped with no pending wake timer for 100ms; resuming lost "
            "sleeper\n");
  EXPECT_FALSE(timers_.IsParkOutstanding(kThreadA));
  EXPECT_FALSE(timers_.IsParkOutstanding(kThreadB));
  EXPECT_EQ(Queue(kThreadA), RunQueueAddress(12));
}

TEST_F(SleepTimerPass, AParkWithAPendingTimerIsNotLost) {
  Park(kThreadA);
  MarkParkOutstanding(kThreadA);
  // The timer lies 10 s ahead and the five passes cover 0 to 200 ms, twice the time after which a
  // park without a timer counts as lost.
  ScheduleSleepTimer(kThreadA, 10'000 * kTicksPerMs);
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_FALSE(ProcessSleepTimers(&ctx_));
    FakeHostTime::Advance(50ms);
  }
  EXPECT_EQ(Suspend(kThreadA), 1);
  EXPECT_TRUE(timers_.IsParkOutstanding(kThreadA));
}

// Timed sleeps on fibers: the idle loop's wait moves the injected clock on by 1 ms.
void AdvanceOneMillisecond() { FakeHostTime::Advance(1ms); }
// Drops the result of the pass to fit the pump's signature.
void TimerPass(CpuContext* ctx) { ProcessSleepTimers(ctx); }
constexpr SchedulerPumps kClockPumps{&TimerPass, &NoPump, &NoPump, &NoPump, &NoAlarms, &AdvanceOneMillisecond, {}, nullptr};

class SleepTicks : public GuestThreadsTest {
 protected:
  // The 64-bit count is the first argument, so it fills the pair r3:r4 with the high word in r3.
  void SleepFor(uint64_t ticks) {
    ctx_.r[3] = static_cast<uint32_t>(ticks >> 32);
    ctx_.r[4] = static_cast<uint32_t>(ticks);
    OS__SleepTicks_HLE_8004f180(&ctx_);
  }

  GuestClock::Clock clock_{&FakeHostTime::Now};
  GuestClock::ScopedActiveClock activeClock_{clock_};
  SleepTimers timers_;
  ScopedActiveSleepTimers activeTimers_{timers_};
};

TEST_F(SleepTicks, ParksUntilTheDeadlineWhileTheSchedulerIdles) {
  ScopedSchedulerPumps pumps(kClockPumps);
  MakeRunning(kThreadA, 10);
  // A marker the caller expects to keep: it must survive the switch to the idle loop and back.
  ctx_.r[30] = 0x30303030;
  const uint64_t start = GuestClock::ReadTimeBase();
  SleepFor(5 * kTicksPerMs);
  EXPECT_GE(GuestClock::ReadTimeBase(), start + 5 * kTicksPerMs);
  // The clock moves in steps of 1 ms, so waking may come a little after the deadline; two steps
  // are the margin.
  EXPECT_LT(GuestClock::ReadTimeBase(), start + 7 * kTicksPerMs);
  EXPECT_EQ(CurrentThread(), kThreadA);
  EXPECT_EQ(State(kThreadA), ThreadState::kRunning);
  EXPECT_EQ(Suspend(kThreadA), 0);
  EXPECT_FALSE(timers_.IsPending(kThreadA));
  EXPECT_FALSE(timers_.IsParkOutstanding(kThreadA));
  EXPECT_EQ(ctx_.r[30], 0x30303030u);
  EXPECT_TRUE(OS_HLE_InterruptsEnabled());
}

TEST_F(SleepTicks, CannotParkWithReschedulingDisabledAndSaysSoOncePerThread) {
  MakeRunning(kThreadB, 10);
  SetRescheduleDisableCount(1);
  testing::internal::CaptureStderr();
  // Nothing advances the clock here, so both sleeps have to return without waiting, and only the
  // first may write the message.
  SleepFor(kTicksPerMs);
  SleepFor(kTicksPerMs);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] OSSleepTicks: thread 0x80101000 cannot park (scheduler nesting 1); busy-returning so the caller "
            "retries.\n");
  EXPECT_EQ(Suspend(kThreadB), 0);
  EXPECT_FALSE(timers_.IsPending(kThreadB));
}

TEST_F(SleepTicks, ThatCannotSwitchAwayRevertsTheSuspension) {
  MakeRunning(kThreadC, 10);
  SetWord(kCurrentContext, 0);  // the scheduler only switches from a thread's own context
  testing::internal::CaptureStderr();
  SleepFor(kTicksPerMs);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] OSSleepTicks: thread 0x80102000 failed to switch away while parking; reverted the suspension and "
            "busy-returned.\n");
  // The nesting count is zero here, so the sleep does suspend the thread before it finds that no
  // switch took place. Count, state, timer and mark must all be taken back, or the thread would go
  // on running while recorded as asleep.
  EXPECT_EQ(Suspend(kThreadC), 0);
  EXPECT_EQ(State(kThreadC), ThreadState::kRunning);
  EXPECT_FALSE(timers_.IsPending(kThreadC));
  EXPECT_FALSE(timers_.IsParkOutstanding(kThreadC));
}
}  // namespace
