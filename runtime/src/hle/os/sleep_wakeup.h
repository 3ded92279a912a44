// Sleep on a wait queue, wakeup of a queue, suspend and resume, on the guest's own thread records.
#pragma once

#include <chrono>
#include <cstdint>

#include "logging/reported_keys.h"

struct CpuContext;

extern "C" {
// r3 = wait queue. Blocks the running thread until woken; returns at once (busy return) when the scheduler
// cannot switch away.
void OSSleepThread_HLE_8004ee20(CpuContext* ctx);
// r3 = wait queue; makes its threads ready and reschedules.
void OSWakeupThread_HLE_8004ef10(CpuContext* ctx);
// r3 = thread; r3 = suspend count before the call.
void OSResumeThread_HLE_8004e9f0(CpuContext* ctx);
void OSSuspendThread_HLE_8004eb08(CpuContext* ctx);
// For host code completing guest requests outside the scheduler: wakes `queue` without rescheduling.
void OS_HLE_WakeupThreadNoReschedule(CpuContext* ctx, uint32_t queue);
}

// Wakes the queue in r3 (at most 256 threads); reschedules when asked, a thread became runnable and no VI
// retrace is being advanced. Memory faults reach the caller.
void WakeupThreadQueue(CpuContext* ctx, bool reschedule);

// The busy-return report: one line per wait queue for the run, and one more when the same queue stays
// unsatisfiable for 5 s.
class UnparkableSleepReport {
 public:
  void Report(uint32_t queue, uint32_t thread, int32_t disableCount, std::chrono::nanoseconds hostNow);

 private:
  ReportedKeys<uint32_t> reported_;
  uint32_t lastQueue_ = 0;
  std::chrono::nanoseconds since_{0};
  bool warned_ = false;
};
// Reports on this host thread's report state with the current disable count and host time.
void ReportUnparkableSleep(uint32_t queue, uint32_t thread);
