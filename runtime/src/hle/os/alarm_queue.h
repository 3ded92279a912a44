// Guest alarms: the alarm queue in guest RAM ordered by fire time, the pump that fires due alarms on the guest
// thread and then runs the network and NAND completion pumps, and the replacements that arm alarms.
#pragma once

#include <cstdint>

struct CpuContext;

// Guest routines the alarm code calls: InsertAlarm (r3 alarm, r5:r6 fire time, r7 handler; a periodic record
// gets its next fire time from periodStart and period) and OS::__TimeToSystemTime (r3:r4 in and out).
inline constexpr uint32_t kGuestInsertAlarmAddress = 0x80044F50;
inline constexpr uint32_t kGuestTimeToSystemTimeAddress = 0x8004F2D0;
inline constexpr uint32_t kAlarmQueueHead = 0x806F4700;
inline constexpr uint32_t kAlarmQueueTail = 0x806F4704;

namespace OsHleInternal {
// Fires up to maxAlarms due alarms on ctx, head first, then settles network completions and queued completion
// callbacks, and reschedules once when anything was done. A pump started below another on the same host thread
// returns false at once.
bool ProcessAlarmQueue(CpuContext* ctx, int maxAlarms);
// Empties a queue whose single record is linked to itself.
void SanitizeAlarmQueue();
// Forces r13 to the guest's small-data base; with log, the first correction of the run is logged.
void EnsureSda1Base(CpuContext* ctx, bool log);
}  // namespace OsHleInternal

extern "C" {
// The pump on the thread's current context (or the persistent one).
bool OS_HLE_ProcessAlarms(int maxAlarms);
// The pump as deferred guest callbacks: only while guest interrupts are enabled, on a scratch context, with
// rescheduling disabled throughout; the interrupted guest registers are untouched.
void OS_HLE_ProcessAlarmsDeferred(int maxAlarms);
// OSSetAlarm: r3 alarm, r5:r6 ticks from now, r7 handler (or r4:r5 and r6 when r7 is no handler but r6 is).
void OSSetAlarm_HLE_800451a0(CpuContext* ctx);
// OS::SetPeriodicAlarm: r3 alarm, r5:r6 start (time base), r7:r8 period, r9 handler; r3 = restore result.
void OS__SetPeriodicAlarm_80045210(CpuContext* ctx);
// Pumps due alarms, then answers the face library manager's busy word; 0 without a manager.
uint32_t RFLiIsWorking_HLE_80100890();
}
