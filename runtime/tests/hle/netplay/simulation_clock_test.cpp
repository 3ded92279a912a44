// The simulation clock: whole seconds per `rate` intervals, rate changes only across a boundary, overflow.
#include "hle/netplay/simulation_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {
using Quenbrisk::Netplay::SimulationClock;

// At rate 7 a second splits into 8,678,571 ticks with 3 left over. The leftover grows to 3, 6,
// then 9, and 9 buys one extra tick, so the third interval is 8,678,572 long and the sum is
// 26,035,714.
TEST(SimulationClock, IntervalsCarryTheRemainderToWholeSeconds) {
  struct Case {
    uint32_t rate;
    uint64_t firstThree[3];
  };
  const Case cases[] = {
      {60, {1'012'500, 2'025'000, 3'037'500}},
      // 60,750,000 = 59 * 1,029,661 + 1: one tick carried per interval, taken whole by the 59th.
      {59, {1'029'661, 2'059'322, 3'088'983}},
      {7, {8'678'571, 17'357'142, 26'035'714}},
  };
  for (const Case& c : cases) {
    SimulationClock clock;
    for (uint64_t expected : c.firstThree) {
      clock.AdvanceInterval(c.rate);
      EXPECT_EQ(clock.Ticks(), expected) << c.rate;
    }
    // Three intervals have already run, so the loop ends after 2 * rate of them in total: exactly
    // two seconds, 2 * 60,750,000 ticks, with no drift at any rate.
    for (uint32_t i = 3; i < 2 * c.rate; ++i) clock.AdvanceInterval(c.rate);
    EXPECT_EQ(clock.Ticks(), 121'500'000u) << c.rate;
  }
}

TEST(SimulationClock, RateChangesNeedABoundary) {
  SimulationClock clock;
  clock.AdvanceInterval(60);
  // Rate 0 is refused with the same message as a real change, and neither refusal moves the clock.
  for (uint32_t rate : {50u, 0u}) {
    try {
      clock.AdvanceInterval(rate);
      ADD_FAILURE() << rate;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Clock rate changes require an explicit time boundary");
    }
  }
  EXPECT_EQ(clock.Ticks(), 1'012'500u);
  // A boundary at the current tick moves no time but still permits the new rate.
  clock.AdvanceTo(clock.Ticks());
  clock.AdvanceInterval(50);
  EXPECT_EQ(clock.Ticks(), 1'012'500u + 1'215'000u);
}

TEST(SimulationClock, BoundaryNeverGoesBackwardsAndDropsTheRemainder) {
  SimulationClock clock;
  clock.AdvanceInterval(59);
  clock.AdvanceTo(2'000'000);
  try {
    // The refused step leaves the clock at 2,000,000, which the final sum starts from.
    clock.AdvanceTo(1'999'999);
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Simulation time cannot go backwards");
  }
  clock.AdvanceInterval(59);
  clock.AdvanceInterval(59);
  EXPECT_EQ(clock.Ticks(), 2'000'000u + 2 * 1'029'661u);
}

TEST(SimulationClock, OverflowLeavesTheClockUnchanged) {
  SimulationClock clock;
  // The 1,000,000 ticks left are too few for an interval at rate 60 (1,012,500) but enough for one
  // at rate 70 (867,857).
  const uint64_t nearEnd = std::numeric_limits<uint64_t>::max() - 1'000'000;
  clock.AdvanceTo(nearEnd);
  try {
    clock.AdvanceInterval(60);
    ADD_FAILURE();
  } catch (const std::overflow_error& error) {
    EXPECT_STREQ(error.what(), "Simulation clock overflow");
  }
  EXPECT_EQ(clock.Ticks(), nearEnd);
  clock.AdvanceInterval(70);  // the failed call stored no rate
}
}  // namespace
