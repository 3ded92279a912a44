// Scheduler decisions on real fibers, the switch callback, dead and missing run-queue heads, and the idle loop.
#include "hle/os/scheduler.h"

#include <gtest/gtest.h>

#include <string>

#include "guest_threads_fixture.h"
#include "hle/os/scheduler_pumps.h"

namespace {
using namespace GuestOs;
using Fiber::GuestFiberManager;
using GuestThreadsTesting::g_switches;
using Switches = std::vector<std::pair<uint32_t, uint32_t>>;

// What the incoming thread saw when it started running.
struct Observed {
  // Stays false if the thread's entry never ran, which is how a case without a switch is
  // recognised.
  bool ran = false;
  uint32_t currentThread = 0;
  uint16_t state = 0;
  uint32_t queue = 0;
  uint16_t outgoingState = 0;
  uint32_t outgoingQueue = 0;
  uint32_t readyBitmap = 0;
  // Starts at a value the tests do not expect, so a 0 seen later was really read from guest
  // memory.
  int32_t hint = -1;
};

// Runs the scheduler on real fibers and records guest state from inside the incoming thread. The
// snapshot has to be taken there: by the time Select returns to the test, the outgoing thread has
// been picked again and its state, queue and ready bit have changed back.
class Scheduler : public GuestThreadsTest {
 protected:
  // The entry runs later, inside Select and on another fiber, so the addresses are captured by
  // value. When it returns, the thread ends as moribund and the scheduler picks again, which
  // brings control back to the test.
  void MakeObservingThread(uint32_t thread, uint32_t outgoing) {
    MakeFiberThread(thread, [this, thread, outgoing](CpuContext*) {
      seen_ = {true,        CurrentThread(),  State(thread), Queue(thread), State(outgoing),
               Queue(outgoing), ReadyBitmap(), RescheduleHint()};
    });
  }
  Observed seen_;
};

struct DecisionCase {
  const char* name;
  // A lower number is more urgent: a ready thread at 5 displaces one running at 20, and not the
  // other way round.
  int32_t runningPriority;
  int32_t readyPriority;
  bool yield;
  int32_t disableCount;
  bool switches;
};

TEST_F(Scheduler, DecisionTable) {
  const DecisionCase cases[] = {
      {"more urgent ready thread", 20, 5, false, 0, true},
      {"equal priority keeps running", 16, 16, false, 0, false},
      {"equal priority yields", 16, 16, true, 0, true},
      {"less urgent ready thread", 5, 20, false, 0, false},
      {"rescheduling disabled", 20, 5, false, 1, false},
      {"rescheduling disabled while yielding", 16, 16, true, 2, false},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs fresh guest memory, fibers and switch records, because a switching case
    // leaves B moribund. TearDown comes first to pair with the SetUp that gtest has already run,
    // and gtest's own TearDown pairs with the last SetUp here.
    TearDown();
    SetUp();
    // The snapshot belongs to this class and is cleared by hand, or a case without a switch could
    // see the previous case's run.
    seen_ = {};
    MakeRunning(kThreadA, c.runningPriority);
    MakeObservingThread(kThreadB, kThreadA);
    MakeReady(kThreadB, c.readyPriority);
    SetRescheduleDisableCount(c.disableCount);
    const uint32_t r3 = Select(&ctx_, c.yield);
    EXPECT_EQ(seen_.ran, c.switches);
    if (!c.switches) {
      EXPECT_EQ(r3, 0u);
      EXPECT_EQ(State(kThreadA), ThreadState::kRunning);
      EXPECT_EQ(Queue(kThreadA), 0u) << "not requeued";
      EXPECT_EQ(Queue(kThreadB), RunQueueAddress(static_cast<uint32_t>(c.readyPriority)));
      EXPECT_TRUE(g_switches.empty());
      continue;
    }
    const uint32_t runQueue = RunQueueAddress(static_cast<uint32_t>(c.runningPriority));
    EXPECT_EQ(seen_.currentThread, kThreadB);
    EXPECT_EQ(seen_.state, ThreadState::kRunning);
    EXPECT_EQ(seen_.queue, 0u);
    EXPECT_EQ(seen_.outgoingState, ThreadState::kReady);
    EXPECT_EQ(seen_.outgoingQueue, runQueue);
    // Only the outgoing thread's bit is left, since taking B emptied B's queue. In the yielding
    // case both share priority 16: B was queued first and is picked, and A waits behind it, so the
    // bit for 16 stays set.
    EXPECT_EQ(seen_.readyBitmap, ReadyBit(static_cast<uint32_t>(c.runningPriority)));
    EXPECT_EQ(seen_.hint, 0) << "cleared before the pick";
    // A's context is saved once as it leaves; the end of B adds no second save.
    EXPECT_EQ(GuestThreadsTesting::g_saveContextCalls, 1);
    // B returned from its entry; the scheduler then picked A again.
    EXPECT_EQ(g_switches, (Switches{{kThreadA, kThreadB}, {kThreadB, kThreadA}}));
    EXPECT_EQ(CurrentThread(), kThreadA);
    EXPECT_EQ(CurrentContext(), kThreadA);
    EXPECT_EQ(State(kThreadA), ThreadState::kRunning);
    EXPECT_EQ(State(kThreadB), ThreadState::kMoribund);
    // The fiber manager keeps its own current thread, which must agree with the words in guest
    // memory.
    EXPECT_EQ(GuestFiberManager::GetCurrentGuestThread(), kThreadA);
    EXPECT_EQ(ctx_.r[1], kStackTop) << "A's registers are back";
  }
}

TEST_F(Scheduler, YieldingAloneAtItsPriorityPicksItselfAndReturnsAtOnce) {
  MakeRunning(kThreadA, 16);
  SetHalf(kThreadA + ContextField::kContextState, kContextStateInterruptsEnabled);
  // A is put on the empty queue of priority 16 and is at once its head, so the switch goes from A
  // to A and taking it off clears the ready bit again.
  EXPECT_EQ(Select(&ctx_, true), kThreadA) << "r3 as the switch callback left it";
  EXPECT_EQ(g_switches, (Switches{{kThreadA, kThreadA}}));
  EXPECT_EQ(GuestThreadsTesting::g_saveContextCalls, 0) << "contextState mirrors enabled interrupts: no save";
  EXPECT_EQ(State(kThreadA), ThreadState::kRunning);
  EXPECT_EQ(ReadyBitmap(), 0u);
  EXPECT_TRUE(GuestFiberManager::GetFiber(kThreadA)->isMainThread);
}

TEST_F(Scheduler, AForeignContextOrNoThreadDoesNothing) {
  MakeRunning(kThreadA, 20);
  MakeReady(kThreadB, 5);
  // The current thread is A but the current context is C's, so even a more urgent B must stay
  // queued.
  SetWord(kCurrentContext, kThreadC);
  EXPECT_EQ(Select(&ctx_), 0u);
  SetWord(kCurrentContext, 0);
  SetCurrentThread(0);
  EXPECT_EQ(Select(&ctx_), 0u);
  EXPECT_EQ(Queue(kThreadB), RunQueueAddress(5));
  EXPECT_TRUE(g_switches.empty());
}

TEST_F(Scheduler, SaveContextResumingReturnEndsTheCall) {
  MakeRunning(kThreadA, 20);
  MakeReady(kThreadB, 5);
  // A result of 1 means that the saved context is being resumed, in the manner of a second return
  // from setjmp. Select must then leave without picking a thread, since the switch lies in the
  // past.
  GuestThreadsTesting::g_saveContextResult = 1;
  EXPECT_EQ(Select(&ctx_), 0u);
  EXPECT_EQ(GuestThreadsTesting::g_saveContextCalls, 1);
  EXPECT_TRUE(g_switches.empty());
}

TEST_F(Scheduler, EmptyQueueBitsAndDeadHeadsAreDroppedOnTheWay) {
  MakeRunning(kThreadA, 20);
  // Priority 3 is looked at before 4, so the empty queue is met first. C is queued at 4 ahead of
  // B, so the dead thread is met next, and B is reached only after both have been passed over.
  SetReadyBitmap(ReadyBit(3));  // bit over an empty queue
  MakeReady(kThreadC, 4);
  SetState(kThreadC, ThreadState::kMoribund);
  MakeObservingThread(kThreadB, kThreadA);
  MakeReady(kThreadB, 4);
  testing::internal::CaptureStderr();
  Select(&ctx_);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[os] SelectThread: ERROR - pending bit set but no thread in queue!\n"), std::string::npos);
  EXPECT_TRUE(seen_.ran);
  EXPECT_EQ(Queue(kThreadC), 0u) << "the moribund head is unlinked";
  EXPECT_EQ(ReadyBitmap() & ReadyBit(3), 0u);
}

TEST_F(Scheduler, UnregisteredSwitchCallbackIsReportedAndSkipped) {
  SetWord(kSwitchThreadCallback, 0x80901000);
  MakeRunning(kThreadA, 16);
  testing::internal::CaptureStderr();
  // The yield makes A switch to itself, which is enough to reach the callback once; the exact
  // comparison below shows a single message.
  Select(&ctx_, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] __OSThreadInit: switchThreadCallback 0x80901000 not registered; skipping\n");
}

// Idle-loop pumps that record what they see and make threads ready on a script.
namespace idle {
// The pumps are plain function pointers and cannot capture anything, so they leave their findings
// in globals that the test resets.
std::string g_trace;
// Starts at 1, and the context below at 0, the opposite of what the test expects, so a pump that
// did not run would be noticed.
uint32_t g_currentThread = 1;
uint32_t g_currentContext = 0;
bool g_interruptsEnabled = false;
int g_alarmPasses = 0;

void Timers(CpuContext*) { g_trace += "timers "; }
void Audio(CpuContext*) {
  g_trace += "audio ";
  g_currentThread = CurrentThread();
  g_currentContext = CurrentContext();
  g_interruptsEnabled = OS_HLE_InterruptsEnabled();
}
void Poll(CpuContext*) { g_trace += "vi "; }
void Force(CpuContext*) { g_trace += "+"; }
// Acts as the script of the test, advanced once per idle pass: the first pass readies nobody, the
// second B and the third A.
void Alarms(CpuContext*, uint32_t budget) {
  g_trace += " alarms(" + std::to_string(budget) + ") ";
  ++g_alarmPasses;
  if (g_alarmPasses == 2) GuestOsTest::MakeReady(GuestOsTest::kThreadB, 8);  // an alarm readies B
  if (g_alarmPasses == 3) GuestOsTest::MakeReady(GuestOsTest::kThreadA, 10);  // B is gone; A is woken
}
void Wait() { g_trace += "wait "; }
constexpr OsHleInternal::SchedulerPumps kPumps{&Timers, &Audio, &Poll, &Force, &Alarms, &Wait, {}, nullptr};
}  // namespace idle

TEST_F(Scheduler, IdleLoopPumpsOnTheIdleContextUntilAThreadIsReady) {
  OsHleInternal::ScopedSchedulerPumps pumps(idle::kPumps);
  idle::g_trace.clear();
  idle::g_alarmPasses = 0;
  // One pass forces at most 16 retraces, so 20 pending ones take 16 in the first pass, 4 in the
  // second and none in the third.
  Fiber::g_viRetracePendingCount = 20;
  MakeRunning(kThreadA, 10);
  SetState(kThreadA, ThreadState::kWaiting);  // A just blocked
  // The entry returns at once, so B ends as soon as it runs and the scheduler has to idle a second
  // time.
  MakeFiberThread(kThreadB, [](CpuContext*) {});
  // A non-zero value, so that the zero found afterwards proves the clearing.
  SetHalf(kIdleContext + ContextField::kContextState, 0x1);

  // The whole script runs inside this call, which returns only when A is picked again.
  Select(&ctx_);
  EXPECT_EQ(idle::g_trace,
            "timers "                                                 // every reschedule
            "timers audio vi ++++++++++++++++ alarms(8) wait "        // first idle pass: 16 forced retraces
            "timers audio vi ++++ alarms(8) "                         // B became ready: no wait
            "timers audio vi  alarms(8) ");                           // after B ended: A is woken
  EXPECT_EQ(idle::g_currentThread, 0u);
  EXPECT_EQ(idle::g_currentContext, kIdleContext);
  EXPECT_TRUE(idle::g_interruptsEnabled);
  EXPECT_FALSE(OS_HLE_InterruptsEnabled()) << "disabled again when the loop ends";
  EXPECT_EQ(Half(kIdleContext + ContextField::kContextState), 0u) << "the idle context is cleared";
  // Going idle is reported as a switch to thread 0, but the switch out of the idle loop still
  // names the last real thread as the outgoing one, hence A to B and not 0 to B.
  EXPECT_EQ(g_switches, (Switches{{kThreadA, 0}, {kThreadA, kThreadB}, {kThreadB, 0}, {kThreadB, kThreadA}}));
  EXPECT_EQ(CurrentThread(), kThreadA);
  EXPECT_EQ(Fiber::g_viRetracePendingCount.load(), 0u);
}
}  // namespace
