// Blocking and waking guest threads; a thread blocks only by switching fibers through the scheduler.
#include "hle/os/sleep_wakeup.h"

#include "cpu/cpu_context.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/guest_clock.h"
#include "hle/os/guest_context.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_log.h"
#include "hle/os/os_records.h"
#include "hle/os/scheduler.h"
#include "hle/os/scheduler_pumps.h"
#include "hle/os/sleep_timers.h"
#include "hle/os/thread_priority.h"
#include "hle/os/thread_queues.h"
#include "memory/memory_regions.h"

namespace {
using namespace GuestOs;
using Fiber::GuestFiberManager;

// Bounds the drain loop in WakeupThreadQueue, so a queue whose links form a cycle ends in a log
// line instead of holding the host thread forever with interrupts disabled.
constexpr uint32_t kWakeSafetyLimit = 256;
constexpr std::chrono::seconds kUnsatisfiableAfter{5};

bool FibersOn() { return GuestFiberManager::s_initialized; }


// SelectThread takes its argument in r3, so the caller's r3 is lost here. Functions that return a
// value in r3 must write it after this call, as suspend and resume do.
void Reschedule(CpuContext* ctx) {
  ctx->r[3] = 0;
  SelectThread_8004e030(ctx);
}

// The booting thread joins the fiber table the first time it is made ready.
void ResumeFiberOf(uint32_t thread, CpuContext* ctx, bool adoptDefaultThread) {
  if (!FibersOn()) return;
  // Registration has to come before the resume below, so that the default thread already has a
  // fiber when it is resumed.
  if (adoptDefaultThread && thread == kDefaultThread && !GuestFiberManager::HasFiber(thread)) {
    GuestFiberManager::RegisterMainThreadAsFiber(thread, ctx);
  }
  GuestFiberManager::ResumeGuestThread(thread);
}

// Puts a thread whose count reached 0 back on its run queue at its effective priority.
void ReadyOnRunQueue(uint32_t thread, CpuContext* ctx, bool adoptDefaultThread) {
  // The clamped value is both stored in the record and used to pick the run queue, so the record
  // and the queue it sits on agree.
  const auto priority = static_cast<int32_t>(ClampRunPriority(OsHleInternal::ComputeThreadEffectivePriority(thread)));
  SetPriority(thread, priority);
  OsHleInternal::InsertThreadIntoQueueByPriority(RunQueueAddress(static_cast<uint32_t>(priority)), thread, priority);
  // The insertion above sets the ready bit but not the hint; the hint is what makes OSResumeThread
  // call the scheduler afterwards.
  SetRescheduleHint(1);
  ResumeFiberOf(thread, ctx, adoptDefaultThread);
}

// The running thread, adopting the default thread when none is current; 0 when that is not mapped.
uint32_t RunningThreadOrDefault(CpuContext* ctx) {
  const uint32_t thread = CurrentThread();
  if (thread != 0) return thread;
  if (!Memory::Contains(kDefaultThread, 4)) {
    OsLog("OSSleepThread: no current thread and default thread not valid!");
    return 0;
  }
  // The default thread becomes both the current thread and the owner of the current context, so
  // the sleep that follows parks a complete record.
  SetCurrentThread(kDefaultThread);
  OS__SetCurrentContext_800469b0(kDefaultThread);
  if (FibersOn() && !GuestFiberManager::HasFiber(kDefaultThread)) {
    OsLog("OSSleepThread: registering default thread 0x{:x} as fiber", kDefaultThread);
    GuestFiberManager::RegisterMainThreadAsFiber(kDefaultThread, ctx);
  }
  return kDefaultThread;
}
}  // namespace

void UnparkableSleepReport::Report(uint32_t queue, uint32_t thread, int32_t disableCount,
                                   std::chrono::nanoseconds hostNow) {
  const bool firstTime = reported_.First(queue);
  if (firstTime) {
    if (disableCount != 0) {
      OsLog("OSSleepThread: thread 0x{:x} tried to block on wait queue 0x{:x} but the scheduler could not switch "
            "away (OSDisableScheduler nesting count {}). Not parking - the caller retries instead of corrupting the "
            "wait queue.",
            thread, queue, disableCount);
    } else {
      OsLog("OSSleepThread: thread 0x{:x} tried to block on wait queue 0x{:x} but the scheduler could not switch "
            "away. Not parking - the caller retries instead of corrupting the wait queue.",
            thread, queue);
    }
  }
  // The 5 s window belongs to one queue at a time. Reports for queue A at 0 s, 3 s and 5 s give
  // the second line at 5 s; a report for queue B at 4 s would restart the window, and A at 5 s
  // would restart it once more.
  if (firstTime || queue != lastQueue_) {
    lastQueue_ = queue;
    since_ = hostNow;
    warned_ = false;
    return;
  }
  if (!warned_ && hostNow - since_ >= kUnsatisfiableAfter) {
    warned_ = true;
    OsLog("OSSleepThread: wait queue 0x{:x} has been unsatisfiable for {}s from a non-switchable region. The guest "
          "callback that is blocking here must not block, or the deferred-callback scope around it is wrong.",
          queue, std::chrono::duration_cast<std::chrono::seconds>(hostNow - since_).count());
  }
}

void ReportUnparkableSleep(uint32_t queue, uint32_t thread) {
  // Each host thread keeps its own state, so no lock is needed, and a queue blocked on from two
  // host threads can be logged once by each.
  thread_local UnparkableSleepReport report;
  report.Report(queue, thread, RescheduleDisableCount(), GuestClock::Active().HostNow().time_since_epoch());
}

// Drains the queue from the front, moving each live, unsuspended thread to the run queue of its
// priority. The reschedule waits until the loop has ended, so a switch cannot happen with the
// queue half drained. Interrupts stay disabled over both.
void WakeupThreadQueue(CpuContext* ctx, bool reschedule) {
  ctx = OrPersistent(ctx);
  const uint32_t queue = ctx->r[3];
  if (queue == 0) return;
  InterruptsDisabledScope interrupts;
  bool woke = false;
  uint32_t taken = 0;
  // The head is read again from guest memory on each pass because the pop has just replaced it.
  // Dropped and suspended threads count towards the limit too.
  for (uint32_t head = QueueHead(queue); head != 0 && taken < kWakeSafetyLimit; head = QueueHead(queue), ++taken) {
    OsHleInternal::PopThreadQueueHead(queue, head);
    // A dead thread is taken off the queue but must not reach a run queue. The pop leaves its own
    // links in place, so they are cleared here.
    if (!IsAlive(State(head)) || GuestFiberManager::IsTerminated(head)) {
      SetQueue(head, 0);
      SetNext(head, 0);
      SetPrev(head, 0);
      continue;
    }
    SetState(head, ThreadState::kReady);
    if (Suspend(head) > 0) continue;  // ready, but off the run queues until resumed
    const uint32_t priority = ClampRunPriority(Priority(head));
    OsHleInternal::LinkThreadOnRunQueue(head, priority);
    ResumeFiberOf(head, ctx, true);
    // Linking leaves the ready bitmap alone, so the bit and the hint are set here; without the bit
    // the bitmap would still show this run queue as empty.
    OsHleInternal::MarkRunQueuePending(priority);
    woke = true;
  }
  if (taken == kWakeSafetyLimit) OsLog("OSWakeupThread: hit safety limit, possible queue cycle at 0x{:x}", queue);
  if (reschedule && woke && !OsHleInternal::IsAdvancingRetrace()) Reschedule(ctx);
}

extern "C" {
// Parks the running thread by marking it waiting, linking it on the queue and calling the
// scheduler. With fibers, execution continues after that call once the thread is switched back to,
// or at once if no switch took place; the check behind the call tells the two apart.
void OSSleepThread_HLE_8004ee20(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t queue = ctx->r[3];
  if (queue == 0) {
    OsLog("OSSleepThread: null queue pointer!");
    return;
  }
  WithInterruptsDisabled("OSSleepThread", [&] {
    const uint32_t thread = RunningThreadOrDefault(ctx);
    if (thread == 0) return;
    // Checked before the record is touched, so a sleep that cannot switch leaves the thread
    // running and the wait queue unchanged.
    if (RescheduleDisableCount() != 0) {
      ReportUnparkableSleep(queue, thread);
      return;
    }
    SetState(thread, ThreadState::kWaiting);
    SetQueue(thread, queue);
    // Wait queues are kept in priority order. ComputeThreadEffectivePriority relies on this when
    // it looks only at the first waiter of a mutex.
    OsHleInternal::InsertThreadIntoQueueByPriority(queue, thread, Priority(thread));
    if (FibersOn()) GuestFiberManager::SuspendGuestThread(thread);
    SetRescheduleHint(1);
    Reschedule(ctx);
    // A wakeup sets the state to ready, so a thread that was really woken fails this test. Still
    // waiting on the same queue means that nobody woke it.
    if (State(thread) == ThreadState::kWaiting && Queue(thread) == queue) {
      // The scheduler did not switch away: undo the park so the guest's loop retries.
      OsHleInternal::UnlinkGuestListNode(thread, ThreadField::kNext, ThreadField::kPrev, queue + kQueueHead,
                                         queue + kQueueTail);
      SetQueue(thread, 0);
      SetState(thread, ThreadState::kRunning);
      if (FibersOn() && GuestFiberManager::HasFiber(thread)) GuestFiberManager::ResumeGuestThread(thread);
      ReportUnparkableSleep(queue, thread);
    }
  });
}

void OSWakeupThread_HLE_8004ef10(CpuContext* ctx) { WakeupThreadQueue(ctx, true); }

void OS_HLE_WakeupThreadNoReschedule(CpuContext* ctx, uint32_t queue) {
  ctx = OrPersistent(ctx);
  // WakeupThreadQueue takes its queue in r3. The register is put back afterwards so that the guest
  // code this context belongs to does not see the change.
  const uint32_t savedR3 = ctx->r[3];
  ctx->r[3] = queue;
  WakeupThreadQueue(ctx, false);
  ctx->r[3] = savedR3;
}

void OSSuspendThread_HLE_8004eb08(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t thread = ctx->r[3];
  if (thread == 0) return;
  WithInterruptsDisabled("OSSuspendThread", [&] {
    const int32_t old = Suspend(thread);
    SetSuspend(thread, old + 1);
    // Suspensions nest, and only the step from 0 to 1 changes queues or fibers. A call at count 2
    // just stores 3 and returns 2.
    if (old == 0) {
      switch (State(thread)) {
        case ThreadState::kReady:
          OsHleInternal::RemoveThreadFromQueue(thread);
          break;
        case ThreadState::kRunning:
          SetRescheduleHint(1);
          // A thread suspending itself is marked ready but is not put on a run queue; a later
          // resume does that when the count returns to 0.
          SetState(thread, ThreadState::kReady);
          break;
        case ThreadState::kWaiting: {
          const uint32_t queue = Queue(thread);
          OsHleInternal::RemoveThreadFromQueue(thread);
          // The waiter stays on its wait queue but is sorted again under the suspended priority.
          // The mutex owner is then recomputed, because its first waiter, and so the priority it
          // inherits, may have changed.
          SetPriority(thread, kSuspendedWaiterPriority);
          if (queue != 0) OsHleInternal::InsertThreadIntoQueueByPriority(queue, thread, kSuspendedWaiterPriority);
          OsHleInternal::PropagateMutexOwnerPriority(Word(thread + ThreadField::kMutex));
          break;
        }
        default:
          break;
      }
      if (FibersOn()) GuestFiberManager::SuspendGuestThread(thread);
      if (RescheduleHint() != 0) Reschedule(ctx);
    }
    ctx->r[3] = static_cast<uint32_t>(old);
  });
}

void OSResumeThread_HLE_8004e9f0(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t thread = ctx->r[3];
  if (thread == 0) return;
  WithInterruptsDisabled("OSResumeThread", [&] {
    const int32_t old = Suspend(thread);
    // The count stops at 0: resuming a thread that is not suspended returns 0 and does nothing
    // more. Count 2 becomes 1 and the thread stays suspended; only an old count of 1 goes on to
    // the work below.
    SetSuspend(thread, old > 0 ? old - 1 : 0);
    if (old == 1) {
      OsHleInternal::CancelSleepTimer(thread);
      OsHleInternal::ClearOutstandingPark(thread);
      const uint16_t state = State(thread);
      if (state == ThreadState::kReady) {
        ReadyOnRunQueue(thread, ctx, true);
      } else if (state == ThreadState::kWaiting) {
        const uint32_t queue = Queue(thread);
        OsHleInternal::RemoveThreadFromQueue(thread);
        // Replaces the priority that suspension gave the waiter, so it must be computed before the
        // thread is linked back at its proper place.
        const int32_t priority = OsHleInternal::ComputeThreadEffectivePriority(thread);
        SetPriority(thread, priority);
        if (queue != 0) OsHleInternal::InsertThreadIntoQueueByPriority(queue, thread, priority);
        // The suspension is over but the wait is not, so the fiber stays parked until the queue is
        // woken.
        if (FibersOn()) GuestFiberManager::SuspendGuestThread(thread);
        OsHleInternal::PropagateMutexOwnerPriority(Word(thread + ThreadField::kMutex));
      } else {
        OsLog("OSResumeThread: thread 0x{:x} reached suspend count 0 in state={}{}", thread, state,
              state == ThreadState::kRunning ? "; recovering as Ready" : "; no wake path - thread lost");
        // Only a running record whose fiber has not terminated is queued again; in other states
        // the log line is the only effect.
        if (state == ThreadState::kRunning && !GuestFiberManager::IsTerminated(thread)) {
          SetState(thread, ThreadState::kReady);
          ReadyOnRunQueue(thread, ctx, false);
        }
      }
      if (RescheduleHint() != 0) Reschedule(ctx);
    }
    ctx->r[3] = static_cast<uint32_t>(old);
  });
}
}
