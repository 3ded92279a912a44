// Sleep and wakeup with the busy return, the wake safety limit, and suspend and resume counts.
#include "hle/os/sleep_wakeup.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_host_time.h"
#include "guest_threads_fixture.h"
#include "hle/os/scheduler_pumps.h"

namespace {
using namespace std::chrono_literals;
using namespace GuestOs;
using Fiber::GuestFiberManager;

// Calls the guest entry points as guest code does, with the argument and result in r3, and then
// reads threads, queues and the ready bitmap from guest memory. Sleep either parks the thread and
// returns once it has been woken, or leaves thread and queue as they were and returns busy. Wake
// and resume move threads to their run queues and raise the reschedule hint, from which the
// scheduler goes on. Tests that only need this bookkeeping use threads without fibers; those that
// really switch use MakeRunning and MakeFiberThread.
class SleepWakeup : public GuestThreadsTest {
 protected:
  void Sleep(uint32_t queue) {
    ctx_.r[3] = queue;
    OSSleepThread_HLE_8004ee20(&ctx_);
  }
  // The result is the suspend count from before the call, read as signed because guest memory may
  // hold a negative count.
  int32_t Resume(uint32_t thread) {
    ctx_.r[3] = thread;
    OSResumeThread_HLE_8004e9f0(&ctx_);
    return static_cast<int32_t>(ctx_.r[3]);
  }
  // Also gives the count from before the call. If the thread is the running one, control comes
  // back here only after another thread has resumed it.
  int32_t SuspendThread(uint32_t thread) {
    ctx_.r[3] = thread;
    OSSuspendThread_HLE_8004eb08(&ctx_);
    return static_cast<int32_t>(ctx_.r[3]);
  }
};

TEST_F(SleepWakeup, DisabledSchedulerGivesABusyReturnReportedOncePerQueue) {
  constexpr uint32_t kQueue = 0x80110100;
  GuestClock::Clock clock(&FakeHostTime::Now);
  GuestClock::ScopedActiveClock active(clock);
  MakeRunning(kThreadA, 10);
  // A count of 2 rather than 1, so that the message shows the real nesting depth.
  SetRescheduleDisableCount(2);
  testing::internal::CaptureStderr();
  Sleep(kQueue);
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first,
            "[os] OSSleepThread: thread 0x80100000 tried to block on wait queue 0x80110100 but the scheduler could "
            "not switch away (OSDisableScheduler nesting count 2). Not parking - the caller retries instead of "
            "corrupting the wait queue.\n");
  EXPECT_EQ(State(kThreadA), ThreadState::kRunning);
  EXPECT_EQ(Queue(kThreadA), 0u);
  // The thread was refused before it was linked in, so the queue is still empty.
  EXPECT_EQ(QueueHead(kQueue), 0u);
  EXPECT_TRUE(OS_HLE_InterruptsEnabled()) << "the level is restored";

  testing::internal::CaptureStderr();
  Sleep(kQueue);
  // At 4999 ms after the first report the queue is still silent; the 2 ms added later make 5001
  // and bring the second message. Two sleeps follow it in one capture to show that this one is
  // written only once as well.
  FakeHostTime::Advance(4999ms);
  Sleep(kQueue);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  FakeHostTime::Advance(2ms);
  testing::internal::CaptureStderr();
  Sleep(kQueue);
  Sleep(kQueue);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] OSSleepThread: wait queue 0x80110100 has been unsatisfiable for 5s from a non-switchable region. "
            "The guest callback that is blocking here must not block, or the deferred-callback scope around it is "
            "wrong.\n");
}

TEST_F(SleepWakeup, SchedulerThatCannotSwitchAwayUndoesThePark) {
  constexpr uint32_t kQueue = 0x80110200;
  MakeRunning(kThreadA, 10);
  MakeThread(kThreadB, ThreadState::kWaiting, 3);
  // B waits at 3 and A would sleep at 10, so A is linked in behind B. Undoing the park must
  // therefore restore the tail and clear B's next link as well as A's own fields.
  OsHleInternal::InsertThreadIntoQueueByPriority(kQueue, kThreadB, 3);
  SetWord(kCurrentContext, kIdleContext);  // a context that is not the thread's
  testing::internal::CaptureStderr();
  Sleep(kQueue);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] OSSleepThread: thread 0x80100000 tried to block on wait queue 0x80110200 but the scheduler could "
            "not switch away. Not parking - the caller retries instead of corrupting the wait queue.\n");
  EXPECT_EQ(State(kThreadA), ThreadState::kRunning);
  EXPECT_EQ(Queue(kThreadA), 0u);
  EXPECT_EQ(QueueHead(kQueue), kThreadB);
  EXPECT_EQ(QueueTail(kQueue), kThreadB);
  EXPECT_EQ(Next(kThreadB), 0u);
}

TEST_F(SleepWakeup, SleepWithoutACurrentThreadAdoptsTheDefaultThread) {
  // No thread has been made current, and the disabled scheduler keeps the call from blocking, so
  // what remains to be seen is the adoption.
  SetRescheduleDisableCount(1);
  testing::internal::CaptureStderr();
  Sleep(0x80110300);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[os] OSSleepThread: registering default thread 0x8070ded8 as fiber\n"), std::string::npos);
  EXPECT_EQ(CurrentThread(), kDefaultThread);
  EXPECT_EQ(CurrentContext(), kDefaultThread);
  EXPECT_TRUE(GuestFiberManager::GetFiber(kDefaultThread)->isMainThread);
}

// The alarm pump wakes the sleeper's queue while the scheduler idles inside the sleep.
uint32_t g_queueToWake = 0;
// Runs from within the idle loop, which looks for a ready thread itself after the pumps. Hence the
// wake that does not reschedule.
void WakeFromAlarm(CpuContext* ctx, uint32_t) { OS_HLE_WakeupThreadNoReschedule(ctx, g_queueToWake); }
void NoPump(CpuContext*) {}
void NoWait() {}
constexpr OsHleInternal::SchedulerPumps kWakingPumps{&NoPump, &NoPump, &NoPump, &NoPump, &WakeFromAlarm, &NoWait, {}, nullptr};

TEST_F(SleepWakeup, SleepIdlesInsideTheCallUntilAWakeMakesTheThreadReady) {
  // Set before the sleep, because the pump reads it while Sleep is still in progress.
  g_queueToWake = kWaitQueue;
  OsHleInternal::ScopedSchedulerPumps pumps(kWakingPumps);
  MakeRunning(kThreadA, 10);
  ctx_.r[31] = 0x31313131;
  Sleep(kWaitQueue);
  EXPECT_EQ(CurrentThread(), kThreadA);
  EXPECT_EQ(State(kThreadA), ThreadState::kRunning);
  EXPECT_EQ(Queue(kThreadA), 0u);
  EXPECT_EQ(QueueHead(kWaitQueue), 0u);
  // The wake put A on its run queue and set the bit; picking A took both away again.
  EXPECT_EQ(ReadyBitmap(), 0u);
  EXPECT_EQ(ctx_.r[31], 0x31313131u);
}

TEST_F(SleepWakeup, WakeReadiesWaitersOntoTheirRunQueuesUnlessSuspendedOrDead) {
  MakeThread(kThreadA, ThreadState::kWaiting, 3);
  SetSuspend(kThreadA, 1);
  MakeThread(kThreadB, ThreadState::kWaiting, 7);
  MakeThread(kThreadC, ThreadState::kMoribund, 5);
  // Past the last run queue, so the thread must go to queue 31 instead of indexing beyond the
  // table.
  MakeThread(kThreadD, ThreadState::kWaiting, 40);
  // The insert sorts by priority, so the queue reads A, C, B, D whatever the order here. The dead
  // thread sits between live ones and must not stop the walk.
  for (const uint32_t t : {kThreadC, kThreadA, kThreadB, kThreadD}) {
    OsHleInternal::InsertThreadIntoQueueByPriority(kWaitQueue, t, Priority(t));
  }
  testing::internal::CaptureStderr();  // the threads have no fibers
  ctx_.r[3] = kWaitQueue;
  // No thread is current, so the scheduler has nothing to switch from and the run queues stay as
  // the wake filled them.
  OSWakeupThread_HLE_8004ef10(&ctx_);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(QueueHead(kWaitQueue), 0u);
  EXPECT_EQ(State(kThreadA), ThreadState::kReady);
  EXPECT_EQ(Queue(kThreadA), kWaitQueue) << "suspended: ready but on no run queue, links kept";
  EXPECT_EQ(Queue(kThreadB), RunQueueAddress(7));
  EXPECT_EQ(State(kThreadC), ThreadState::kMoribund);
  EXPECT_EQ(Queue(kThreadC), 0u);
  EXPECT_EQ(Next(kThreadC), 0u);
  EXPECT_EQ(Queue(kThreadD), RunQueueAddress(31));
  EXPECT_EQ(Priority(kThreadD), 40) << "the field keeps its value";
  EXPECT_EQ(ReadyBitmap(), ReadyBit(7) | ReadyBit(31));
  EXPECT_EQ(RescheduleHint(), 1);
}

TEST_F(SleepWakeup, WakeStopsAtTheSafetyLimit) {
  constexpr uint32_t kFirst = 0x80200000;
  constexpr uint32_t kStride = 0x320;
  // Equal priorities keep the order of insertion, so the threads are woken by index: 0 to 255 go
  // before the limit stops the loop, and 300 - 256 = 44 remain.
  for (uint32_t i = 0; i < 300; ++i) {
    MakeThread(kFirst + i * kStride, ThreadState::kWaiting, 12);
    OsHleInternal::InsertThreadIntoQueueByPriority(kWaitQueue, kFirst + i * kStride, 12);
  }
  testing::internal::CaptureStderr();  // the threads have no fibers
  OS_HLE_WakeupThreadNoReschedule(&ctx_, kWaitQueue);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[os] OSWakeupThread: hit safety limit, possible queue cycle at 0x80110000\n"), std::string::npos);
  EXPECT_EQ(QueueHead(kWaitQueue), kFirst + 256 * kStride);
  EXPECT_EQ(Queue(kFirst + 255 * kStride), RunQueueAddress(12));
  uint32_t left = 0;
  // Reaches its end only if the remaining links are intact, so it also checks that stopping early
  // did not break the queue.
  for (uint32_t t = QueueHead(kWaitQueue); t != 0; t = Next(t)) ++left;
  EXPECT_EQ(left, 44u);
}

TEST_F(SleepWakeup, ResumeCountsDownAndNeverBelowZero) {
  struct Case {
    int32_t before;
    int32_t after;
  };
  // 2 becomes 1 and the thread is still suspended; 0 stays 0; -3 is raised to 0. None of them
  // counts down from 1 to 0, and only that step puts a thread on a run queue, so the queue stays 0
  // in each case.
  for (const Case c : {Case{2, 1}, Case{0, 0}, Case{-3, 0}}) {
    MakeThread(kThreadB, ThreadState::kReady, 9);
    SetSuspend(kThreadB, c.before);
    EXPECT_EQ(Resume(kThreadB), c.before);
    EXPECT_EQ(Suspend(kThreadB), c.after);
    EXPECT_EQ(Queue(kThreadB), 0u);
  }
}

TEST_F(SleepWakeup, ResumeToZeroQueuesAReadyThreadAndSuspendTakesItOff) {
  MakeThread(kThreadB, ThreadState::kReady, 9);
  SetSuspend(kThreadB, 1);
  testing::internal::CaptureStderr();  // B has no fiber
  EXPECT_EQ(Resume(kThreadB), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Queue(kThreadB), RunQueueAddress(9));
  EXPECT_EQ(ReadyBitmap(), ReadyBit(9));
  EXPECT_EQ(RescheduleHint(), 1);

  // The first suspension takes B off its run queue, and as the queue is then empty its ready bit
  // goes too. The second only raises the count.
  EXPECT_EQ(SuspendThread(kThreadB), 0);
  EXPECT_EQ(Suspend(kThreadB), 1);
  EXPECT_EQ(Queue(kThreadB), 0u);
  EXPECT_EQ(ReadyBitmap(), 0u);
  EXPECT_EQ(SuspendThread(kThreadB), 1);
  EXPECT_EQ(Suspend(kThreadB), 2);
}

TEST_F(SleepWakeup, SuspendingAWaiterMovesItBehindTheOtherWaiters) {
  MakeThread(kThreadA, ThreadState::kWaiting, 3);
  MakeThread(kThreadB, ThreadState::kWaiting, 7);
  OsHleInternal::InsertThreadIntoQueueByPriority(kWaitQueue, kThreadA, 3);
  OsHleInternal::InsertThreadIntoQueueByPriority(kWaitQueue, kThreadB, 7);
  EXPECT_EQ(SuspendThread(kThreadA), 0);
  // The changed priority is what moves the thread: the queue is sorted by it, so A falls behind B
  // at 7. The resume sorts A in again at 3, which puts it back at the head, still waiting.
  EXPECT_EQ(Priority(kThreadA), kSuspendedWaiterPriority);
  EXPECT_EQ(QueueHead(kWaitQueue), kThreadB);
  EXPECT_EQ(QueueTail(kWaitQueue), kThreadA);
  EXPECT_EQ(Resume(kThreadA), 1);
  EXPECT_EQ(Priority(kThreadA), 3) << "back to its effective priority";
  EXPECT_EQ(QueueHead(kWaitQueue), kThreadA);
  EXPECT_EQ(State(kThreadA), ThreadState::kWaiting);
}

TEST_F(SleepWakeup, SuspendingTheRunningThreadSwitchesAwayUntilItsResume) {
  MakeRunning(kThreadA, 10);
  MakeFiberThread(kThreadB, [](CpuContext* ctx) {
    ctx->r[3] = GuestOsTest::kThreadA;
    OSResumeThread_HLE_8004e9f0(ctx);
  });
  MakeReady(kThreadB, 12);
  // All of this happens inside the call: A is suspended, B runs at 12 and resumes A, and A at 10
  // displaces B. The call then returns the old count of 0.
  EXPECT_EQ(SuspendThread(kThreadA), 0);
  EXPECT_EQ(Suspend(kThreadA), 0);
  EXPECT_EQ(CurrentThread(), kThreadA);
  EXPECT_EQ(State(kThreadA), ThreadState::kRunning);
  EXPECT_EQ(State(kThreadB), ThreadState::kReady) << "B ran and resumed A, which is more urgent";
  EXPECT_EQ(Queue(kThreadB), RunQueueAddress(12));
}

TEST_F(SleepWakeup, ResumeToZeroOfARunningThreadRecoversItAsReady) {
  // Marked running without being the current thread and on no run queue, so the scheduler could
  // not find it. The resume has to make it ready and queue it.
  MakeThread(kThreadC, ThreadState::kRunning, 6);
  SetSuspend(kThreadC, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Resume(kThreadC), 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[os] OSResumeThread: thread 0x80102000 reached suspend count 0 in state=2; recovering as Ready\n"),
            std::string::npos);
  EXPECT_EQ(State(kThreadC), ThreadState::kReady);
  EXPECT_EQ(Queue(kThreadC), RunQueueAddress(6));
}
}  // namespace
