// The runtime's scheduler pumps: sleep timers, audio, VI retraces and alarms.
#include "hle/os/scheduler_pumps.h"

#include "hle/audio/audio_poll.h"
#include "hle/os/alarm_queue.h"
#include "hle/os/sleep_timers.h"
#include "hle/vi/vi_retrace.h"

namespace OsHleInternal {
namespace {
void SleepTimerPass(CpuContext* ctx) { ProcessSleepTimers(ctx); }
void AlarmPump(CpuContext* ctx, uint32_t budget) { ProcessAlarmQueue(ctx, static_cast<int>(budget)); }

constexpr SchedulerPumps kRuntimePumps{
    &SleepTimerPass, &Audio_HLE_Poll, &VI_HLE_PollRetrace, &VI_HLE_ForceRetrace, &AlarmPump,
    &VI_HLE_WaitForNextRetracePoll,
};
const SchedulerPumps* g_active = &kRuntimePumps;
}  // namespace

const SchedulerPumps& ActiveSchedulerPumps() { return *g_active; }

ScopedSchedulerPumps::ScopedSchedulerPumps(const SchedulerPumps& pumps) : previous_(g_active) { g_active = &pumps; }
ScopedSchedulerPumps::~ScopedSchedulerPumps() { g_active = previous_; }
}  // namespace OsHleInternal
