// Absolute sleeps on CLOCK_MONOTONIC, the clock of std::chrono::steady_clock on Linux.
#include "tessera/platform/precise_sleep.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include <cerrno>

namespace tessera::platform {
// Reads and sleeps on one clock in nanoseconds, so a deadline is the current reading plus an
// interval. The two tuning functions act on the calling thread and report errno through an
// optional pointer.
int64_t steady_now_nanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sleep_until_steady(int64_t targetNanos) {
  const timespec target{static_cast<time_t>(targetNanos / 1'000'000'000), static_cast<long>(targetNanos % 1'000'000'000)};
  // The target is absolute, so a sleep cut short by a signal resumes without drifting, and a past
  // target returns at once.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
  }
}

bool set_thread_timer_slack(uint64_t nanos, int* error) {
  if (prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nanos), 0, 0, 0) == 0) return true;
  if (error != nullptr) *error = errno;
  return false;
}

bool raise_thread_priority(int* error) {
  constexpr int kHighPriorityNice = -10;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kHighPriorityNice) == 0) return true;
  if (error != nullptr) *error = errno;
  return false;
}
}  // namespace tessera::platform
