// Sleeping to an absolute time on the monotonic clock that std::chrono::steady_clock reads, and the processor's
// spin-wait hint.
#pragma once

#include <chrono>

namespace platform {
// Blocks until the steady clock reaches `deadline` (its time since the clock's epoch); an interrupted sleep goes
// on to the same deadline. Returns false, with the OS error code, when the system refuses the sleep.
bool SleepUntilSteady(std::chrono::nanoseconds deadline, int* error);
// One pause of a busy-wait loop.
void SpinPause();
}  // namespace platform
