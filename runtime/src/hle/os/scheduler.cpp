// SelectThread: keep the running thread, or requeue it and switch to the most urgent ready one; idle while none is.
#include "hle/os/scheduler.h"

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/guest_context.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_log.h"
#include "hle/os/os_records.h"
#include "hle/os/scheduler_pumps.h"
#include "hle/os/thread_queues.h"

namespace {
using namespace GuestOs;
using Fiber::GuestFiberManager;

constexpr uint32_t kIdleAlarmBudget = 8;
constexpr uint32_t kForcedRetracesPerPass = 16;

// One pass of the idle pumps; returns early as soon as a thread is ready.
void PumpOnce(CpuContext* ctx) {
  const OsHleInternal::SchedulerPumps& pumps = OsHleInternal::ActiveSchedulerPumps();
  if (ReadyBitmap() != 0) return;
  pumps.processSleepTimers(ctx);
  pumps.audioPoll(ctx);
  if (ReadyBitmap() != 0) return;
  pumps.pollRetrace(ctx);
  if (GuestFiberManager::s_initialized) {
    for (uint32_t n = Fiber::TakeOwedRetraces(kForcedRetracesPerPass); n > 0; --n) pumps.forceRetrace(ctx);
  }
  pumps.processAlarmQueue(ctx, kIdleAlarmBudget);
  if (ReadyBitmap() != 0) return;
  pumps.waitForNextRetracePoll();
}

// The processor idles on the idle context, guest interrupts enabled between the pumps, until a thread is ready.
void IdleUntilReady(uint32_t previousThread, CpuContext* ctx) {
  OsHleInternal::TryInvokeSwitchCallback(previousThread, 0, ctx);
  SetCurrentThread(0);
  OS__SetCurrentContext_800469b0(kIdleContext);
  do {
    OS__EnableInterrupts_8004af30();
    PumpOnce(ctx);
    OS__DisableInterrupts_8004af10();
  } while (ReadyBitmap() == 0);
  OS__ClearContext_80046bf0(kIdleContext);
}

// Calls the guest's switch callback (from, to); kept apart from the check for one so the scheduler's path stays
// small.
[[gnu::noinline]] void InvokeSwitchCallback(uint32_t callback, uint32_t from, uint32_t to, CpuContext* ctx) {
  if (!IsGuestTargetRegistered(callback)) {
    OsLog("__OSThreadInit: switchThreadCallback 0x{:x} not registered; skipping", callback);
    return;
  }
  ctx->r[3] = from;
  ctx->r[4] = to;
  InvokeIndirectCpu(callback, ctx);
}

// Saves the outgoing thread's registers unless its context mirrors enabled interrupts; false when the guest's
// save routine reports the resuming return (r3 non-zero).
bool SaveOutgoingContext(uint32_t thread, CpuContext* ctx) {
  try {
    if ((Half(thread + ContextField::kContextState) & kContextStateInterruptsEnabled) != 0) return true;
    ctx->r[3] = thread;
    InvokeIndirectCpu(kGuestSaveContextAddress, ctx);
    return ctx->r[3] == 0;
  } catch (const Memory::AccessViolation& error) {
    OsLog("SelectThread: failed to read mode flags @0x{:x}", error.address);
    return true;
  }
}
}  // namespace

namespace OsHleInternal {
bool RunNextReadyThread(uint32_t outgoing, CpuContext* ctx) {
  if (ReadyBitmap() == 0) IdleUntilReady(outgoing, ctx);
  PlainRecord scheduler = SchedulerGlobals();
  scheduler.SetWord(kSchedulerHint, 0);
  for (;; scheduler = SchedulerGlobals()) {  // made again after each pass: guest code may have run in it
    const uint32_t bitmap = scheduler.Word(kSchedulerReadyBitmap);
    if (bitmap == 0) break;
    const uint32_t priority = MostUrgentPriority(bitmap);
    const uint32_t queue = RunQueueAddress(priority);
    const uint32_t next = QueueHead(queue);
    if (next == 0) {
      OsLog("SelectThread: ERROR - pending bit set but no thread in queue!");
      scheduler.SetWord(kSchedulerReadyBitmap, bitmap & ~ReadyBit(priority));
      continue;
    }
    const PlainRecord incoming = ThreadRecord(next);
    if (!IsAlive(incoming.Half(ThreadField::kState)) || GuestFiberManager::IsTerminated(next)) {
      // A stale queue word would leave the dead thread at the head for ever.
      if (Queue(next) != queue) SetQueue(next, queue);
      RemoveThreadFromQueue(next);
      continue;
    }
    if (PopThreadQueueHead(queue, next) == 0) scheduler.SetWord(kSchedulerReadyBitmap, bitmap & ~ReadyBit(priority));
    incoming.SetWord(ThreadField::kQueue, 0);
    incoming.SetHalf(ThreadField::kState, ThreadState::kRunning);
    TryInvokeSwitchCallback(outgoing, next, ctx);
    const PlainRecord low = LowGlobals();
    low.SetWord(kLowCurrentThread, next);
    WithGuestFaultsLogged(kSetCurrentContextRoutine, [&low, next] { SetCurrentContextWords(low, next); });
    if (GuestFiberManager::s_initialized) {
      if (outgoing != 0 && GuestFiberManager::s_currentGuestThread == 0 && !GuestFiberManager::HasFiber(outgoing)) {
        GuestFiberManager::RegisterMainThreadAsFiber(outgoing, ctx);
      }
      if (Fiber::GuestFiber* record = GuestFiberManager::GetFiber(next); record != nullptr) {
        GuestFiberManager::SwitchToRecord(next, record, ctx);
        return true;
      }
    }
    ctx->r[3] = next;
    OS__LoadContext_80046aa0(ctx);
  }
  return false;
}

void TryInvokeSwitchCallback(uint32_t from, uint32_t to, CpuContext* ctx) {
  try {
    const uint32_t callback = Word(kSwitchThreadCallback);
    if (callback != 0) InvokeSwitchCallback(callback, from, to, ctx);
  } catch (const Memory::AccessViolation& error) {
    OsLog("__OSThreadInit: failed to read callback pointer (0x{:x})", error.address);
  }
}
}  // namespace OsHleInternal

extern "C" void SelectThread_8004e030(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const bool yield = ctx->r[3] != 0;
  OsHleInternal::ActiveSchedulerPumps().processSleepTimers(ctx);
  if (RescheduleDisableCount() != 0) {
    ctx->r[3] = 0;
    return;
  }
  const PlainRecord low = LowGlobals();
  const uint32_t context = low.Word(kLowCurrentContext);
  const uint32_t current = low.Word(kLowCurrentThread);
  if (current == 0 || context != current) {
    ctx->r[3] = 0;
    return;
  }
  const PlainRecord running = ThreadRecord(current);
  if (running.Half(ThreadField::kState) == ThreadState::kRunning) {
    const int32_t priority = static_cast<int32_t>(running.Word(ThreadField::kPriority));
    if (!yield && priority <= static_cast<int32_t>(MostUrgentPriority(ReadyBitmap()))) {
      ctx->r[3] = 0;
      return;
    }
    running.SetHalf(ThreadField::kState, ThreadState::kReady);
    OsHleInternal::LinkThreadOnRunQueue(running, ClampRunPriority(priority));
    OsHleInternal::MarkRunQueuePending(ClampRunPriority(priority));
  }
  if (!SaveOutgoingContext(current, ctx)) {
    ctx->r[3] = 0;
    return;
  }
  if (!OsHleInternal::RunNextReadyThread(current, ctx)) ctx->r[3] = 0;
}

