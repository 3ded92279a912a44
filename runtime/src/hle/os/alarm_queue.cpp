// The alarm pump, the queue repair and the deferred pump.
#include "hle/os/alarm_queue.h"

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_log.h"
#include "hle/os/os_records.h"
#include "hle/os/scheduler.h"
#include "hle/os/scheduler_pumps.h"
#include "hle/os/system_time.h"
#include "hle/rfl/face_library_manager.h"
#include "logging/log_line.h"

namespace {
using namespace GuestOs;

// Runs due guest alarms and then the completion sources, and lets the guest scheduler choose a
// thread if either did any work. All entry points end in ProcessAlarmQueue: the plain one uses the
// current context, while the deferred one and the face library poll use a scratch context. This
// per-thread flag is set while alarms fire, so a handler that reaches the pump again gets false
// instead of a nested run.
thread_local int g_alarmProcessDepth = 0;
CappedLog g_r13FixLog;
constexpr int kAlarmsPerFaceLibraryPoll = 32;

// A flag rather than a count, because ProcessAlarmQueue enters only at zero. The destructor clears
// it even when an exception leaves the scope.
struct DepthGuard {
  DepthGuard() { g_alarmProcessDepth = 1; }
  ~DepthGuard() { g_alarmProcessDepth = 0; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// Clears the handler as well as the links, so the caller must read the handler first. A zero next
// link means the queue is now empty, and the tail is cleared with the head.
void UnlinkHead(uint32_t alarm) {
  const uint32_t next = Word(alarm + AlarmField::kNext);
  SetWord(kAlarmQueueHead, next);
  if (next != 0) {
    SetWord(next + AlarmField::kPrev, 0);
  } else {
    SetWord(kAlarmQueueTail, 0);
  }
  SetWord(alarm + AlarmField::kNext, 0);
  SetWord(alarm + AlarmField::kPrev, 0);
  SetWord(alarm + AlarmField::kHandler, 0);
}

// Passes the handler again because UnlinkHead has wiped it from the record. The zero fire time
// leaves the next one to the insert routine, which uses the record's start and period.
void Rearm(CpuContext* ctx, uint32_t alarm, uint32_t handler) {
  ctx->r[3] = alarm;
  ctx->r[5] = 0;
  ctx->r[6] = 0;
  ctx->r[7] = handler;
  InvokeIndirectCpu(kGuestInsertAlarmAddress, ctx);
}

void RunHandler(CpuContext* ctx, uint32_t alarm, uint32_t handler) {
  // Held for the whole handler call; the pump does its own rescheduling once, after all alarms and
  // completions.
  DeferredGuestCallbackBracket bracket;
  ctx->r[3] = alarm;
  ctx->r[4] = CurrentContext();
  InvokeIndirectCpu(handler, ctx);
}

// Fires due alarms; true when one was counted or a fault came after the head was taken.
bool FireDueAlarms(CpuContext* ctx, int maxAlarms) {
  int fired = 0;
  bool pastHead = false;
  WithGuestFaultsLogged("ProcessAlarmQueue", [&] {
    while (fired < maxAlarms) {
      const uint32_t alarm = Word(kAlarmQueueHead);
      if (alarm == 0) break;
      // Read again for each alarm, so one that falls due while an earlier handler runs can still
      // fire in this pump, within `maxAlarms`.
      const auto now = static_cast<int64_t>(OsHleInternal::ReadSystemTime());
      const auto fire = static_cast<int64_t>(DoubleWord(alarm + AlarmField::kFire));
      const uint32_t handler = Word(alarm + AlarmField::kHandler);
      if (now < fire) break;  // signed, as the insertion orders them
      pastHead = true;
      UnlinkHead(alarm);
      // The periodic alarm is queued again before its handler runs, so the handler finds it
      // already armed.
      if (DoubleWord(alarm + AlarmField::kPeriod) != 0) Rearm(ctx, alarm, handler);
      if (handler != 0) RunHandler(ctx, alarm, handler);
      ++fired;
      pastHead = false;
    }
  });
  return fired > 0 || pastHead;  // pastHead stays set only when a fault ended the loop
}

CpuContext* CurrentOrPersistent() {
  CpuContext* ctx = CurrentCpuContextOrNull();
  return ctx != nullptr ? ctx : GetPersistentCpuContext();
}

// The pump on the scratch context of a GuestInterruptCallbackContext, rescheduling disabled.
void PumpOnScratchContext(CpuContext* scratch, int maxAlarms) {
  scratch->r[13] = kGuestSmallDataBase;
  DeferredGuestCallbackBracket bracket;
  OsHleInternal::ProcessAlarmQueue(scratch, maxAlarms);
}
}  // namespace

namespace OsHleInternal {
void EnsureSda1Base(CpuContext* ctx, bool log) {
  if (ctx->r[13] == kGuestSmallDataBase) return;
  ctx->r[13] = kGuestSmallDataBase;
  if (log && g_r13FixLog.Allows(1)) OsLog("OS_HLE_ProcessAlarms: fixing r13 to SDA1 base");
}

void SanitizeAlarmQueue() {
  WithGuestFaultsLogged("SanitizeAlarmQueue", [&] {
    const uint32_t head = Word(kAlarmQueueHead);
    // Only a lone record that is head, tail and both of its own neighbours matches. Left in place,
    // its next link would never reach zero, and the insertion walk in OSSetAlarm could circle
    // forever.
    if (head == 0 || Word(kAlarmQueueTail) != head || Word(head + AlarmField::kPrev) != head ||
        Word(head + AlarmField::kNext) != head) {
      return;
    }
    OsLog("Alarm queue sentinel detected; resetting to empty before InsertAlarm");
    SetWord(kAlarmQueueHead, 0);
    SetWord(kAlarmQueueTail, 0);
    SetWord(head + AlarmField::kPrev, 0);
    SetWord(head + AlarmField::kNext, 0);
  });
}

bool ProcessAlarmQueue(CpuContext* ctx, int maxAlarms) {
  if (ctx == nullptr || maxAlarms <= 0 || g_alarmProcessDepth != 0) return false;
  bool worked = false;
  {
    EnsureSda1Base(ctx, false);
    // The guard ends with this block, before the completion sources run, so a pump started by one
    // of them is not refused as nested.
    DepthGuard depth;
    SanitizeAlarmQueue();
    worked = FireDueAlarms(ctx, maxAlarms);
  }
  for (auto* source : ActiveSchedulerPumps().completionSources) {
    // The first null entry ends the list.
    if (source == nullptr) break;
    // The source is called before `worked` is tested; the other order would skip the remaining
    // sources once something had been done.
    worked = source(ctx, static_cast<uint32_t>(maxAlarms)) || worked;
  }
  if (!worked) return false;
  // No thread is selected while a retrace is being advanced or when the hint is zero, yet the
  // result is still true.
  if (!IsAdvancingRetrace() && RescheduleHint() != 0) {
    ctx->r[3] = 0;
    SelectThread_8004e030(ctx);
  }
  return true;
}
}  // namespace OsHleInternal

extern "C" {
bool OS_HLE_ProcessAlarms(int maxAlarms) {
  CpuContext* ctx = CurrentOrPersistent();
  OsHleInternal::EnsureSda1Base(ctx, true);
  return OsHleInternal::ProcessAlarmQueue(ctx, maxAlarms);
}

void OS_HLE_ProcessAlarmsDeferred(int maxAlarms) {
  if (maxAlarms <= 0 || !OsHleInternal::g_interrupts_enabled.load()) return;
  GuestInterruptCallbackContext scratch;
  PumpOnScratchContext(scratch.context(), maxAlarms);
}

uint32_t RFLiIsWorking_HLE_80100890() {
  GuestInterruptCallbackContext scratch;
  // Each poll can fire up to 32 due alarms, so a guest loop waiting on this word still lets alarms
  // run.
  PumpOnScratchContext(scratch.context(), kAlarmsPerFaceLibraryPoll);
  return FaceLibraryBusyWord();
}
}
