// The time-base conversion from host nanoseconds.
#include "os/guest_clock.h"

#include <gtest/gtest.h>

namespace {
TEST(GuestClock, ConversionIsExactFloorOf243Per4000Nanoseconds) {
  // Splitting n into 4000 * q + r gives 243 * q + floor(243 * r / 4000), so all 4000 remainders
  // cover the rounding. For example, 16 ns gives 3888 / 4000 = 0 and 17 ns gives 4131 / 4000 = 1.
  for (uint64_t r = 0; r < 4000; ++r) {
    ASSERT_EQ(GuestClock::NanosecondsToTimeBase(r), r * 243 / 4000) << r;
    ASSERT_EQ(GuestClock::NanosecondsToTimeBase(4000 * 12345 + r), 243 * 12345 + r * 243 / 4000) << r;
  }
}

TEST(GuestClock, ConversionTable) {
  EXPECT_EQ(GuestClock::NanosecondsToTimeBase(1'000'000'000), GuestClock::kTimeBaseTicksPerSecond);
  // The product with 243 does not fit in 64 bits, so the expected value is worked out in 128.
  const unsigned __int128 max = ~uint64_t{0};
  EXPECT_EQ(GuestClock::NanosecondsToTimeBase(~uint64_t{0}), static_cast<uint64_t>(max * 243 / 4000));
}

TEST(GuestClock, TimeBaseNeverGoesBack) {
  uint64_t previous = GuestClock::ReadTimeBase();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = GuestClock::ReadTimeBase();
    // Equal readings are allowed, as two calls can fall within one tick.
    ASSERT_GE(now, previous);
    previous = now;
  }
}
}  // namespace
