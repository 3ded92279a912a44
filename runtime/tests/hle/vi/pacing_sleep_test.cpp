// Precise sleeps: kernel sleeps for the long part, a spin only for the margin, and a short real-time check.
#include "hle/vi/pacing_sleep.h"

#include <algorithm>
#include <thread>

#include "vi_fixture.h"

namespace {
using namespace std::chrono_literals;
using ViTesting::g_recorded;

using PreciseSleep = ViTest;

TEST_F(PreciseSleep, ADistantTargetSleepsInTheKernelAndSpinsOnlyTheMargin) {
  const GuestClock::TimePoint target = Now() + 20ms;
  ViPacing::SleepPreciselyUntil(target, true, 500us);
  ASSERT_EQ(g_recorded.sleeps.size(), 1u);
  EXPECT_EQ(g_recorded.sleeps[0], HostOf(target - 500us));
  EXPECT_EQ(g_recorded.spins, 500us / ViTesting::kSpinStep);
  EXPECT_GE(Now(), target);
}

TEST_F(PreciseSleep, WithoutSpinTheKernelSleepGoesAllTheWay) {
  const GuestClock::TimePoint target = Now() + 20ms;
  ViPacing::SleepPreciselyUntil(target, false, 500us);
  ASSERT_EQ(g_recorded.sleeps.size(), 1u);
  EXPECT_EQ(g_recorded.sleeps[0], HostOf(target));
  EXPECT_EQ(g_recorded.spins, 0);
}

TEST_F(PreciseSleep, APastTargetReturnsAtOnce) {
  ViPacing::SleepPreciselyUntil(Now() - 1ms, true, 500us);
  ViPacing::SleepPreciselyUntil(Now(), true, 500us);
  EXPECT_TRUE(g_recorded.sleeps.empty());
  EXPECT_EQ(g_recorded.spins, 0);
}

TEST_F(PreciseSleep, APausedClockSleepsToTheHostTimeOfTheTarget) {
  const GuestClock::TimePoint target = Now() + 5ms;
  {
    GuestClock::Pause pause(clock_, 0ns);
    Advance(3ms);
  }
  // Guest time stood still for 3 ms: the target lies 3 ms later in host time.
  ViPacing::SleepPreciselyUntil(target, false, 500us);
  ASSERT_EQ(g_recorded.sleeps.size(), 1u);
  EXPECT_EQ(g_recorded.sleeps[0], target + 3ms);
}

// The one test on real time: a short sleep ends on time, within a tolerance that a loaded machine keeps.
TEST(PreciseSleepOnTheHostClock, EndsNoEarlierThanTheTargetAndSoonAfter) {
  std::chrono::nanoseconds worst{0};
  for (int i = 0; i < 5; ++i) {
    const GuestClock::TimePoint target = GuestClock::SchedulingNow() + 2ms;
    ViPacing::SleepPreciselyUntil(target, true, 500us);
    const std::chrono::nanoseconds late = GuestClock::SchedulingNow() - target;
    EXPECT_GE(late, 0ns);
    worst = std::max(worst, late);
  }
  EXPECT_LT(worst, 20ms);
}
}  // namespace
