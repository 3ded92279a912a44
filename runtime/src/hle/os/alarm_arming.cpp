// OSSetAlarm and OS::SetPeriodicAlarm.
#include <cstdint>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/os/alarm_queue.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/guest_clock.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_records.h"
#include "hle/os/system_time.h"
#include "memory/memory_regions.h"

namespace {
using namespace GuestOs;


// Arms guest alarms in two ways. OSSetAlarm turns a delay into an absolute fire time and links the
// record into the guest queue on the host side. OS::SetPeriodicAlarm stores the period and start,
// then lets the guest's own insert routine work out the fire time and link the record. Both repair
// the queue first and change the record with interrupts disabled.
uint64_t Pair(uint32_t high, uint32_t low) { return (static_cast<uint64_t>(high) << 32) | low; }
int64_t Fire(uint32_t alarm) { return static_cast<int64_t>(DoubleWord(alarm + AlarmField::kFire)); }

bool LooksLikeHandler(uint32_t address) {
  return address != 0 && (IsGuestTargetRegistered(address) || Memory::Contains(address, 4));
}

uint64_t SystemTimeOrTimeBase() {
  try {
    return OsHleInternal::ReadSystemTime();
  } catch (const Memory::AccessViolation&) {
    // A fault while reading the system time falls back to the raw time base, so the alarm still
    // gets a fire time.
    return GuestClock::ReadTimeBase();
  }
}

// Links the alarm behind every record due no later than it (signed 64-bit fire times).
void InsertInFireOrder(uint32_t alarm) {
  const int64_t fire = Fire(alarm);
  uint32_t previous = 0;
  for (uint32_t k = Word(kAlarmQueueHead); k != 0; k = Word(k + AlarmField::kNext)) {
    // Strictly later, so alarms with equal times fire in the order they were armed: a new 20 in
    // 10, 20, 30 goes between 20 and 30.
    if (Fire(k) > fire) {
      SetWord(alarm + AlarmField::kPrev, Word(k + AlarmField::kPrev));
      SetWord(alarm + AlarmField::kNext, k);
      // With no previous record the new alarm becomes the head, so the head word is written in
      // place of a neighbour's link.
      SetWord(previous != 0 ? previous + AlarmField::kNext : kAlarmQueueHead, alarm);
      SetWord(k + AlarmField::kPrev, alarm);
      return;
    }
    previous = k;
  }
  // Reached when the queue is empty or no record is later. Only this path moves the tail, and it
  // relies on the caller having zeroed the alarm's next link.
  SetWord(alarm + AlarmField::kPrev, previous);
  SetWord(previous != 0 ? previous + AlarmField::kNext : kAlarmQueueHead, alarm);
  SetWord(kAlarmQueueTail, alarm);
}
}  // namespace

extern "C" {
void OSSetAlarm_HLE_800451a0(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t alarm = ctx->r[3];
  uint64_t ticks = Pair(ctx->r[5], ctx->r[6]);
  uint32_t handler = ctx->r[7];
  // A plausible r7 wins; the other register layout is tried only when r7 fails the test.
  if (!LooksLikeHandler(handler) && LooksLikeHandler(ctx->r[6])) {
    ticks = Pair(ctx->r[4], ctx->r[5]);
    handler = ctx->r[6];
  }
  if (alarm == 0) return;
  InterruptsDisabledScope interrupts;
  OsHleInternal::SanitizeAlarmQueue();
  const uint64_t fire = SystemTimeOrTimeBase() + ticks;
  try {
    // A zero period makes this a one-shot alarm: the pump rearms only records whose period is
    // non-zero.
    SetWord(alarm + AlarmField::kPeriod + 4, 0);
    SetWord(alarm + AlarmField::kPeriod, 0);
    SetWord(alarm + AlarmField::kHandler, handler);
    SetWord(alarm + AlarmField::kFire, static_cast<uint32_t>(fire >> 32));
    SetWord(alarm + AlarmField::kFire + 4, static_cast<uint32_t>(fire));
    SetWord(alarm + AlarmField::kNext, 0);
    SetWord(alarm + AlarmField::kPrev, 0);
    InsertInFireOrder(alarm);
  } catch (const Memory::AccessViolation&) {
    // The record or the queue is unreadable: the alarm is not armed.
  }
}

void OS__SetPeriodicAlarm_80045210(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  OsHleInternal::SanitizeAlarmQueue();
  const uint32_t alarm = ctx->r[3];
  // The arguments are copied out first because the guest calls below reuse r3 to r7.
  const uint32_t startHigh = ctx->r[5], startLow = ctx->r[6];
  const uint32_t periodHigh = ctx->r[7], periodLow = ctx->r[8];
  const uint32_t handler = ctx->r[9];
  const uint32_t level = OS__DisableInterrupts_8004af10();
  WithGuestFaultsLogged("OS__SetPeriodicAlarm", [&] {
    SetWord(alarm + AlarmField::kPeriod + 4, periodLow);
    SetWord(alarm + AlarmField::kPeriod, periodHigh);
    ctx->r[3] = startHigh;
    ctx->r[4] = startLow;
    InvokeIndirectCpu(kGuestTimeToSystemTimeAddress, ctx);
    SetWord(alarm + AlarmField::kPeriodStart, ctx->r[3]);
    SetWord(alarm + AlarmField::kPeriodStart + 4, ctx->r[4]);
    ctx->r[3] = alarm;
    // The fire time is passed as zero since the insert routine derives it from the stored start
    // and period. Both must therefore be written before this call.
    ctx->r[5] = 0;
    ctx->r[6] = 0;
    ctx->r[7] = handler;
    InvokeIndirectCpu(kGuestInsertAlarmAddress, ctx);
  });
  // Stands outside the guarded block, so the interrupt level is restored after a logged fault too.
  ctx->r[3] = OS__RestoreInterrupts_8004af50(level);
}
}
