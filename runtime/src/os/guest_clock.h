// The guest clock: guest time as a time base of 60,750,000 ticks per second since its epoch.
#pragma once

#include <cstdint>

namespace GuestClock {
inline constexpr uint64_t kTimeBaseTicksPerSecond = 60'750'000;

// floor(ns * 243 / 4000) for every 64-bit nanosecond count, without overflow.
constexpr uint64_t NanosecondsToTimeBase(uint64_t ns) {
  const uint64_t q = ns / 4000;
  const uint64_t r = ns - q * 4000;
  return q * 243 + ((r * 260'919'306ull) >> 32);
}

// The guest time base: host steady time since the epoch, converted. Any thread; cannot fail.
uint64_t ReadTimeBase();
}  // namespace GuestClock
