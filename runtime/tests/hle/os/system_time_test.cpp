// OSGetTime and __OSGetSystemTime on a clock the test moves by hand.
#include "hle/os/system_time.h"

#include <gtest/gtest.h>

#include "fake_host_time.h"
#include "guest_os_fixture.h"

namespace {
using namespace std::chrono_literals;
using namespace GuestOs;

// Moves a fake host clock by hand and compares the resulting tick counts, at 60.75 million a
// second, with what reaches guest registers r3 (high word) and r4 (low word). clock_ has to be
// declared before active_, which is built from it and makes it the active clock for the length of
// a test.
class SystemTime : public GuestOsTest {
 protected:
  GuestClock::Clock clock_{&FakeHostTime::Now};
  GuestClock::ScopedActiveClock active_{clock_};
};

TEST_F(SystemTime, GetTimeAnswersTheTimeBaseInR3AndR4) {
  FakeHostTime::Advance(100s);  // 6,075,000,000 ticks: above 32 bits
  OS__GetTime_HLE(&ctx_);
  EXPECT_EQ((static_cast<uint64_t>(ctx_.r[3]) << 32) | ctx_.r[4], 6'075'000'000ull);
  OS__GetTime_HLE(nullptr);  // nothing to write to
}

TEST_F(SystemTime, SystemTimeAddsTheGuestOffsetWithCarry) {
  SetWord(kSystemTimeOffsetHigh, 0x1);
  SetWord(kSystemTimeOffsetLow, 0xFFFFFFFF);
  FakeHostTime::Advance(4000ns);  // 243 ticks
  // The sum is 0x2000000F2: the low word wraps to 0xF2 and its carry turns the high word from 1
  // into 2. Adding the two halves separately would leave 1 there.
  const uint64_t expected = 0x1FFFFFFFFull + 243;
  EXPECT_EQ(OsHleInternal::ReadSystemTime(), expected);
  CpuContextScope scope(&ctx_);
  EXPECT_EQ(OS____GetSystemTime_8004f260(0, 0, 0, 0, 0, 0), static_cast<uint32_t>(expected >> 32));
  EXPECT_EQ(ctx_.r[3], static_cast<uint32_t>(expected >> 32));
  EXPECT_EQ(ctx_.r[4], static_cast<uint32_t>(expected));
  EXPECT_TRUE(OS_HLE_InterruptsEnabled()) << "the level is restored";
}
}  // namespace
