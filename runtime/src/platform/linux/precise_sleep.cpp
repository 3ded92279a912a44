// Absolute monotonic sleeps with clock_nanosleep; libstdc++'s steady_clock reads CLOCK_MONOTONIC.
#include "platform/precise_sleep.h"

#include <immintrin.h>
#include <time.h>

#include <cerrno>

namespace platform {
// Sleeps until an absolute time on the monotonic clock, and offers a CPU pause for spin loops. A
// negative deadline has already passed and returns true at once.
bool SleepUntilSteady(std::chrono::nanoseconds deadline, int* error) {
  if (deadline.count() < 0) return true;
  timespec target{};
  target.tv_sec = static_cast<time_t>(deadline.count() / 1'000'000'000);
  target.tv_nsec = static_cast<long>(deadline.count() % 1'000'000'000);
  for (;;) {
    const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
    if (result == 0) return true;
    // The target is absolute, so sleeping again after a signal adds no drift.
    if (result == EINTR) continue;
    if (error != nullptr) *error = result;
    return false;
  }
}

void SpinPause() { _mm_pause(); }
}  // namespace platform
