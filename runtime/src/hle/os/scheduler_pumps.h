// The host work the scheduler runs at every reschedule and pumps in its idle loop, as one replaceable table
// so that tests can record and drive it.
#pragma once

#include <cstdint>

struct CpuContext;

namespace OsHleInternal {
struct SchedulerPumps {
  void (*processSleepTimers)(CpuContext* ctx);
  void (*audioPoll)(CpuContext* ctx);
  void (*pollRetrace)(CpuContext* ctx);
  void (*forceRetrace)(CpuContext* ctx);
  void (*processAlarmQueue)(CpuContext* ctx, uint32_t budget);
  // Sleeps until the next retrace is due or for 1 ms, whichever is sooner.
  void (*waitForNextRetracePoll)();
};

// The table in use: the runtime's own pumps unless a test installed others.
const SchedulerPumps& ActiveSchedulerPumps();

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
