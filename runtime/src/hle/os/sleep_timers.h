// Sleep timers of timed guest sleeps and the outstanding parks (stand-in: no timed sleeps exist yet).
#pragma once

#include <cstdint>

struct CpuContext;

namespace OsHleInternal {
// Resumes the threads whose sleep timers expired; runs at every reschedule.
void ProcessSleepTimers(CpuContext* ctx);
void CancelSleepTimers(uint32_t thread);
void ClearOutstandingPark(uint32_t thread);
}  // namespace OsHleInternal
