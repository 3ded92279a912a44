// Stand-in until timed sleeps arrive: there are no timers to expire, cancel or reconcile.
#include "hle/os/sleep_timers.h"

namespace OsHleInternal {
void ProcessSleepTimers(CpuContext*) {}
void CancelSleepTimers(uint32_t) {}
void ClearOutstandingPark(uint32_t) {}
}  // namespace OsHleInternal
