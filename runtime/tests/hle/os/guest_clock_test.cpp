// The guest clock: the exact time-base conversion, pause accounting with its allowance, and host-time conversion.
#include "hle/os/guest_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "fake_host_time.h"

namespace {
using namespace std::chrono_literals;
using GuestClock::NanosecondsToTimeBase;

// floor(ns * 243 / 4000) in 128-bit arithmetic, the reference for the overflow-free form.
uint64_t ReferenceTicks(uint64_t ns) {
  // The product needs more than 64 bits for large inputs, so it is widened before the
  // multiplication and narrowed only after the division.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * 243 / 4000);
}

TEST(TimeBase, ConvertsElapsedNanosecondsExactly) {
  struct Case {
    uint64_t ns;
    uint64_t ticks;
  };
  // 3999 * 243 / 4000 is 242.94 and is cut to 242; one nanosecond more gives exactly 243. The two
  // values near the maximum would overflow if they were multiplied by 243 in 64 bits.
  const Case cases[] = {
      {0, 0},
      {3999, 242},
      {4000, 243},
      {1'000'000'000, GuestClock::kTimeBaseTicksPerSecond},
      {std::numeric_limits<uint64_t>::max(), ReferenceTicks(std::numeric_limits<uint64_t>::max())},
      {std::numeric_limits<uint64_t>::max() - 3999, ReferenceTicks(std::numeric_limits<uint64_t>::max() - 3999)},
  };
  for (const Case& c : cases) EXPECT_EQ(NanosecondsToTimeBase(c.ns), c.ticks) << c.ns;
}

TEST(TimeBase, RemainderTermIsExactForEveryRemainder) {
  // Any input is 4000 * q + r and converts to 243 * q plus the ticks of r. Only 4000 remainders
  // exist, so all of them can be tried.
  for (uint64_t r = 0; r < 4000; ++r) ASSERT_EQ(NanosecondsToTimeBase(r), ReferenceTicks(r)) << r;
}

TEST(TimeBase, ProcessClockNeverGoesBack) {
  uint64_t previous = GuestClock::ReadTimeBase();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = GuestClock::ReadTimeBase();
    // Two readings may fall on the same tick, so equality is allowed.
    ASSERT_GE(now, previous);
    previous = now;
  }
}

class Clock : public ::testing::Test {
 protected:
  // The fake time is never set back between tests. Each test still starts at tick zero because its
  // new clock takes the current fake time as its epoch.
  GuestClock::Clock clock_{&FakeHostTime::Now};
};

TEST_F(Clock, TimeBaseCountsFromTheEpoch) {
  EXPECT_EQ(clock_.ReadTimeBase(), 0u);
  FakeHostTime::Advance(1s);
  EXPECT_EQ(clock_.ReadTimeBase(), GuestClock::kTimeBaseTicksPerSecond);
}

TEST_F(Clock, StandsStillInsideAPauseAndMovesOnByAtMostTheAllowance) {
  FakeHostTime::Advance(10ms);
  const GuestClock::TimePoint before = clock_.SchedulingNow();
  const uint64_t ticksBefore = clock_.ReadTimeBase();
  {
    GuestClock::Pause pause(clock_, 2ms);
    FakeHostTime::Advance(50ms);
    EXPECT_EQ(clock_.SchedulingNow(), before);
    EXPECT_EQ(clock_.ReadTimeBase(), ticksBefore);
    FakeHostTime::Advance(50ms);
    EXPECT_EQ(clock_.SchedulingNow(), before);
  }
  // The pause lasted 100 ms and its allowance is 2 ms, so 98 ms are taken out when it closes, in
  // one step and not gradually while it is open.
  EXPECT_EQ(clock_.SchedulingNow(), before + 2ms);
  FakeHostTime::Advance(1ms);
  EXPECT_EQ(clock_.SchedulingNow(), before + 3ms);
  // The time base leaves out the same span: 10 ms before the pause, 2 ms allowed and 1 ms after it
  // give 13 ms, or 789,750 ticks.
  EXPECT_EQ(clock_.ReadTimeBase(), NanosecondsToTimeBase(std::chrono::nanoseconds(10ms + 3ms).count()));
}

TEST_F(Clock, PauseShorterThanItsAllowanceRemovesNothing) {
  const GuestClock::TimePoint before = clock_.SchedulingNow();
  {
    GuestClock::Pause pause(clock_, 5ms);
    FakeHostTime::Advance(3ms);
  }
  // The allowance is an upper limit, not an amount that is added: all 3 ms count, and the unused 2
  // ms do not push the clock ahead of the host.
  EXPECT_EQ(clock_.SchedulingNow(), before + 3ms);
}

TEST_F(Clock, NegativeAllowanceCountsAsZero) {
  const GuestClock::TimePoint before = clock_.SchedulingNow();
  {
    GuestClock::Pause pause(clock_, -5ms);
    FakeHostTime::Advance(3ms);
  }
  // Taken literally, -5 ms would put the clock behind where it stood when the pause began. As zero
  // it removes just the 3 ms that passed.
  EXPECT_EQ(clock_.SchedulingNow(), before);
}

TEST_F(Clock, NestedPausesCountFromTheFirstOpenAndTheLastCloseAllowance) {
  const GuestClock::TimePoint before = clock_.SchedulingNow();
  {
    GuestClock::Pause outer(clock_, 1ms);
    FakeHostTime::Advance(4ms);
    {
      // This large allowance has no effect because another scope is still open when it closes. The
      // 12 ms from the outer opening to the outer close count as one pause, of which 1 ms is kept.
      GuestClock::Pause inner(clock_, 100ms);
      FakeHostTime::Advance(4ms);
    }
    EXPECT_EQ(clock_.SchedulingNow(), before) << "closing the inner scope only lowers the depth";
    FakeHostTime::Advance(4ms);
  }
  EXPECT_EQ(clock_.SchedulingNow(), before + 1ms);
}

TEST_F(Clock, ToHostTimeUndoesSchedulingTimeAlsoDuringAPause) {
  {
    // A closed pause leaves a permanent offset of 7 ms between scheduling and host time. The
    // second pause is still open when it is checked, so its 9 ms must be added to that offset as
    // well.
    GuestClock::Pause pause(clock_, 0ms);
    FakeHostTime::Advance(7ms);
  }
  EXPECT_EQ(clock_.ToHostTime(clock_.SchedulingNow()), FakeHostTime::Now());
  GuestClock::Pause pause(clock_, 0ms);
  FakeHostTime::Advance(9ms);
  EXPECT_EQ(clock_.ToHostTime(clock_.SchedulingNow()), FakeHostTime::Now());
}

TEST_F(Clock, ScopedActiveClockRedirectsTheFreeFunctions) {
  {
    GuestClock::ScopedActiveClock active(clock_);
    FakeHostTime::Advance(4000ns);
    EXPECT_EQ(GuestClock::ReadTimeBase(), 243u);
    // Without a clock argument the pause applies to the active one. It is declared after the
    // redirection and so closes first, while that clock is still active.
    GuestClock::Pause pause(0ms);
    FakeHostTime::Advance(1s);
    EXPECT_EQ(GuestClock::ReadTimeBase(), 243u);
  }
  EXPECT_NE(&GuestClock::Active(), &clock_);
}
// Readings take no lock: a reader on another thread while pauses open and close sees guest time stand still or
// move on, never go back, and the time it ends on counts only the spans outside the pauses.
TEST_F(Clock, ReadersOnAnotherThreadNeverSeeTimeGoBackAcrossPauses) {
  // Enough cycles for the reader's calls to fall on many different moments of opening and closing.
  constexpr int kCycles = 20'000;
  const GuestClock::TimePoint start = clock_.SchedulingNow();
  std::atomic<bool> done{false};
  std::atomic<int> backwards{0};
  std::thread reader([&] {
    GuestClock::TimePoint last = clock_.SchedulingNow();
    while (!done.load()) {
      const GuestClock::TimePoint now = clock_.SchedulingNow();
      // The reader only counts, and the result is checked after it has been joined.
      if (now < last) backwards.fetch_add(1);
      last = now;
    }
  });
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    // Each cycle lets 1 us pass outside the pause and 3 us inside, where nothing is allowed. Of
    // the 80,000 us that pass on the host, 20,000 remain.
    FakeHostTime::Advance(1us);
    GuestClock::Pause pause(clock_, 0ms);
    FakeHostTime::Advance(3us);
  }
  done = true;
  reader.join();
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_EQ(clock_.SchedulingNow() - start, std::chrono::microseconds(kCycles));
}
}  // namespace
