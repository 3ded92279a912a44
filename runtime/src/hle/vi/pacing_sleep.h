// Precise sleeps to a guest scheduling time: a kernel sleep to just before the target, then a short spin.
#pragma once

#include <chrono>

#include "hle/os/guest_clock.h"

namespace ViPacing {
// How the sleep waits on host time; the process uses the monotonic kernel sleep, tests a fake that moves their
// clock.
struct SleepPrimitives {
  // Blocks until the host time `hostDeadline`; false when the system refused the sleep.
  bool (*sleepUntil)(GuestClock::TimePoint hostDeadline);
  // One step of a busy-wait.
  void (*spinPause)();
};

const SleepPrimitives& ActiveSleepPrimitives();

class ScopedSleepPrimitives {
 public:
  explicit ScopedSleepPrimitives(const SleepPrimitives& primitives);
  ~ScopedSleepPrimitives();
  ScopedSleepPrimitives(const ScopedSleepPrimitives&) = delete;
  ScopedSleepPrimitives& operator=(const ScopedSleepPrimitives&) = delete;

 private:
  const SleepPrimitives* previous_;
};

// Returns when the host time of `deadline` has come. With spin, the kernel sleep ends `margin` early and the rest
// is spun; without it (or when less than the margin remains) the kernel sleep goes all the way. Never spins for
// longer than the margin.
void SleepPreciselyUntil(GuestClock::TimePoint deadline, bool spin, std::chrono::microseconds margin);
}  // namespace ViPacing
