// The pump table in use, and the guest OS's own pumps that run before start-up installs the runtime's.
#include "hle/os/scheduler_pumps.h"

#include <chrono>
#include <thread>

#include "hle/os/alarm_queue.h"
#include "hle/os/sleep_timers.h"

namespace OsHleInternal {
namespace {
// Keeps the pump table that callers reach through one pointer. Normally it points at g_runtime,
// which starts as a copy of the OS table, so installing a table overwrites it in place and leaves
// a scoped override in force.
void SleepTimerPass(CpuContext* ctx) { ProcessSleepTimers(ctx); }
void AlarmPump(CpuContext* ctx, uint32_t budget) { ProcessAlarmQueue(ctx, static_cast<int>(budget)); }
void NoPump(CpuContext*) {}
void WaitOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

constexpr SchedulerPumps kOsPumps{&SleepTimerPass, &NoPump, &NoPump, &NoPump, &AlarmPump, &WaitOneMillisecond, {}, nullptr};
SchedulerPumps g_runtime = kOsPumps;
const SchedulerPumps* g_active = &g_runtime;
}  // namespace

const SchedulerPumps& OsPumps() { return kOsPumps; }

const SchedulerPumps& ActiveSchedulerPumps() { return *g_active; }

void InstallSchedulerPumps(const SchedulerPumps& pumps) { g_runtime = pumps; }

bool IsAdvancingRetrace() {
  const SchedulerPumps& pumps = ActiveSchedulerPumps();
  return pumps.isAdvancingRetrace != nullptr && pumps.isAdvancingRetrace();
}

// Only the address is kept, so the table must outlive this object, and nested scopes must end in
// reverse order to restore the right one.
ScopedSchedulerPumps::ScopedSchedulerPumps(const SchedulerPumps& pumps) : previous_(g_active) { g_active = &pumps; }
ScopedSchedulerPumps::~ScopedSchedulerPumps() { g_active = previous_; }
}  // namespace OsHleInternal
