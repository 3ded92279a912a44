// The host work the guest OS runs at its pump points, as one ordered, replaceable table: the scheduler's
// reschedule and idle pumps, and the completion sources the alarm pump drains after the due alarms. Start-up
// installs the runtime's table; tests install their own.
#pragma once

#include <cstdint>

struct CpuContext;

namespace OsHleInternal {
inline constexpr int kMaxCompletionSources = 4;

struct SchedulerPumps {
  void (*processSleepTimers)(CpuContext* ctx);
  void (*audioPoll)(CpuContext* ctx);
  void (*pollRetrace)(CpuContext* ctx);
  void (*forceRetrace)(CpuContext* ctx);
  void (*processAlarmQueue)(CpuContext* ctx, uint32_t budget);
  // Sleeps until the next retrace is due or for 1 ms, whichever is sooner.
  void (*waitForNextRetracePoll)();
  // Drained in order after the due alarms (network completions, then queued NAND and IOS callbacks); each
  // returns whether it ran anything. The first null entry ends the list.
  bool (*completionSources[kMaxCompletionSources])(CpuContext* ctx, uint32_t budget);
  // True while a retrace is being produced, when a wake-up must not reschedule. Null: never.
  bool (*isAdvancingRetrace)();
};

// The table in use: the one a test installed, else the runtime's.
const SchedulerPumps& ActiveSchedulerPumps();

// The guest OS's own pumps (sleep timers and alarms); every other entry does nothing.
const SchedulerPumps& OsPumps();

// The runtime's table, built by start-up. Before it, only the guest OS's own pumps run (sleep timers and alarms).
void InstallSchedulerPumps(const SchedulerPumps& pumps);

bool IsAdvancingRetrace();

class ScopedSchedulerPumps {
 public:
  explicit ScopedSchedulerPumps(const SchedulerPumps& pumps);
  ~ScopedSchedulerPumps();
  ScopedSchedulerPumps(const ScopedSchedulerPumps&) = delete;
  ScopedSchedulerPumps& operator=(const ScopedSchedulerPumps&) = delete;

 private:
  const SchedulerPumps* previous_;
};
}  // namespace OsHleInternal
