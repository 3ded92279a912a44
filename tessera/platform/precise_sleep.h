// Sleeping to an absolute time of the steady clock, and the timer slack and priority of the calling thread.
#pragma once

#include <cstdint>

namespace tessera::platform {
// Nanoseconds of the clock std::chrono::steady_clock reads.
int64_t steady_now_nanos();
// Sleeps until the steady clock reaches `targetNanos` (absolute, so a late wake never adds up).
void sleep_until_steady(int64_t targetNanos);
// How late the kernel may wake the calling thread; false with the OS error code when refused.
bool set_thread_timer_slack(uint64_t nanos, int* error);
// Raises the calling thread's scheduling priority (a nice value of -10); false with the OS error code when refused.
bool raise_thread_priority(int* error);
}  // namespace tessera::platform
