// game: a mutex contended by two threads with priority inheritance, a message queue between threads, a one-shot
// and a periodic alarm whose handlers send messages, and a timed sleep.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// The demo's synchronisation block in its BSS.
constexpr uint32_t kThreadLow = 0x80540000;
constexpr uint32_t kThreadHigh = 0x80540400;
constexpr uint32_t kMutex = 0x80540800;
constexpr uint32_t kQueue = 0x80540820;
constexpr uint32_t kMessages = 0x80540840;  // 4 slots
constexpr uint32_t kAlarm = 0x80540860;
constexpr uint32_t kPeriodic = 0x805408A0;
constexpr uint32_t kTicks = 0x805408E0;
constexpr uint32_t kStackTopLow = 0x80550000;
constexpr uint32_t kStackTopHigh = 0x80558000;
constexpr uint32_t kStackSize = 0x4000;
constexpr uint32_t kLowPriority = 20;
constexpr uint32_t kHighPriority = 8;
constexpr uint32_t kMillisecondTicks = 60750;
constexpr uint32_t kHighMark = 0x48;
constexpr uint32_t kAlarmMark = 0xA1;
constexpr uint32_t kPeriodicTicks = 4;
}  // namespace

// Demo_SyncAndTimers: runs the contended mutex, the message hand-over, the alarms and the timed sleep on the boot
// thread and returns a hash of everything it received.
void func_80006D00(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-32(r1) ; mflr r0 ; stw r0,36(r1)
  PpcStoreDirect<uint32_t>(r1 - 32, r1);
  r1 -= 32;
  PpcStoreDirect<uint32_t>(r1 + 36, ctx->lr);
  ctx->r[1] = r1;
  // OSInitMessageQueue(&queue, messages, 4) ; OSInitMutex(&mutex)
  OsInitMessageQueue(ctx, kQueue, kMessages, 4, 0x80006D2C);
  for (uint32_t offset = 0; offset < 0x18; offset += 4) PpcStoreDirect<uint32_t>(kMutex + offset, 0);
  // the low thread takes the mutex and starts the high one, which blocks on it and lends the low one its priority
  OsCreateThread(ctx, kThreadLow, 0x80006E00, 0, kStackTopLow, kStackSize, kLowPriority, 0x80006D50);
  OsCreateThread(ctx, kThreadHigh, 0x80006E80, 0, kStackTopHigh, kStackSize, kHighPriority, 0x80006D70);
  OsResumeThread(ctx, kThreadLow, 0x80006D78);
  uint32_t hash = 0;
  for (uint32_t i = 0; i < 3; ++i) hash = hash * 33 + OsReceiveMessage(ctx, kQueue, r1 + 8, 0x80006D90);
  // OSJoinThread(low, 0) ; OSJoinThread(high, 0)
  OsJoinThread(ctx, kThreadLow, 0x80006DA0);
  hash = hash * 33 + ctx->r[3];
  OsJoinThread(ctx, kThreadHigh, 0x80006DAC);
  hash = hash * 33 + ctx->r[3];
  // OSSetAlarm(&alarm, OSMillisecondsToTicks(1), Demo_AlarmFired) ; OSReceiveMessage(...)
  ctx->r[3] = kAlarm;
  ctx->r[5] = 0;
  ctx->r[6] = kMillisecondTicks;
  ctx->r[7] = 0x80006F00;
  ctx->lr = 0x80006DC8;
  InvokeDirectCpu<0x800451A0>(ctx);
  hash = hash * 33 + OsReceiveMessage(ctx, kQueue, r1 + 8, 0x80006DD4);
  // OSSetPeriodicAlarm(&periodic, OSGetTime(), OSMillisecondsToTicks(1), Demo_PeriodicTick) ; OSReceiveMessage(...)
  PpcStoreDirect<uint32_t>(kTicks, 0);
  const uint64_t start = OsGetTime(ctx, 0x80006DE4);
  ctx->r[3] = kPeriodic;
  ctx->r[5] = static_cast<uint32_t>(start >> 32);
  ctx->r[6] = static_cast<uint32_t>(start);
  ctx->r[7] = 0;
  ctx->r[8] = kMillisecondTicks;
  ctx->r[9] = 0x80006F40;
  ctx->lr = 0x80006E04;
  InvokeDirectCpu<0x80045210>(ctx);
  hash = hash * 33 + OsReceiveMessage(ctx, kQueue, r1 + 8, 0x80006E10);
  // OSSleepTicks(OSMillisecondsToTicks(2)): slept = OSGetTime() - before >= 2 ms
  const uint64_t before = OsGetTime(ctx, 0x80006E18);
  ctx->r[3] = 0;
  ctx->r[4] = 2 * kMillisecondTicks;
  ctx->lr = 0x80006E24;
  InvokeDirectCpu<0x8004F180>(ctx);
  const uint64_t after = OsGetTime(ctx, 0x80006E2C);
  hash = hash * 33 + (after - before >= 2 * kMillisecondTicks ? 1 : 0);
  // mr r3,hash ; lwz r0,36(r1) ; mtlr r0 ; addi r1,r1,32 ; blr
  ctx->r[3] = hash;
  ctx->lr = PpcLoad<uint32_t>(r1 + 36);
  ctx->r[1] = r1 + 32;
}

// Demo_LowThread: holds the mutex while the high thread waits for it, reporting its own priority before and after
// the unlock.
void func_80006E00(CpuContext* ctx) {
  OsLockMutex(ctx, kMutex, 0x80006E10);
  OsResumeThread(ctx, kThreadHigh, 0x80006E18);
  OsSendMessage(ctx, kQueue, OsCurrentThreadPriority(ctx, 0x80006E20), 0, 0x80006E28);
  OsUnlockMutex(ctx, kMutex, 0x80006E30);
  OsSendMessage(ctx, kQueue, OsCurrentThreadPriority(ctx, 0x80006E38), 0, 0x80006E40);
}

// Demo_HighThread: takes the mutex once the low thread lets go of it.
void func_80006E80(CpuContext* ctx) {
  OsLockMutex(ctx, kMutex, 0x80006E90);
  OsSendMessage(ctx, kQueue, kHighMark, 0, 0x80006E98);
  OsUnlockMutex(ctx, kMutex, 0x80006EA0);
}

// Demo_AlarmFired(alarm, context): hands the boot thread its mark.
void func_80006F00(CpuContext* ctx) { OsSendMessage(ctx, kQueue, kAlarmMark, 0, 0x80006F10); }

// Demo_PeriodicTick(alarm, context): counts its ticks, turns itself one-shot at the next to last and reports the
// count at the last.
void func_80006F40(CpuContext* ctx) {
  const uint32_t alarm = ctx->r[3];
  const uint32_t ticks = PpcLoad<uint32_t>(kTicks) + 1;
  PpcStoreDirect<uint32_t>(kTicks, ticks);
  if (ticks == kPeriodicTicks - 1) {
    PpcStoreDirect<uint32_t>(alarm + 0x18, 0);
    PpcStoreDirect<uint32_t>(alarm + 0x1C, 0);
  } else if (ticks == kPeriodicTicks) {
    OsSendMessage(ctx, kQueue, ticks, 0, 0x80006F70);
  }
}
