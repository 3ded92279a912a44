// Alarms: insertion in fire order, the pump's order and per-pass limit, periodic re-insertion before the handler,
// far-future fire times, the queue repair, the deferred pump and the completion callbacks after the alarms.
#include "hle/os/alarm_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/translated_function_registry.h"
#include "fake_host_time.h"
#include "guest_threads_fixture.h"
#include "hle/nand/pending_nand_callbacks.h"
#include "hle/os/hardware_stubs.h"

namespace {
using namespace std::chrono_literals;
using namespace GuestOs;
using GuestThreadsTesting::g_insertAlarmCalls;

constexpr uint32_t kHandler = 0x80900500;
constexpr uint32_t kNestingHandler = 0x80900540;
constexpr uint32_t kCompletion = 0x80900580;
constexpr uint32_t kWakingCompletion = 0x809005C0;
constexpr uint32_t kAlarm1 = 0x80160000;
constexpr uint32_t kAlarm2 = 0x80160040;
constexpr uint32_t kAlarm3 = 0x80160080;
// One millisecond of fake host time is 1,000,000 ns * 243 / 4000 = 60,750 ticks without a
// remainder, so an alarm set to a multiple of this is due exactly when the clock has been advanced
// by as many milliseconds.
constexpr uint64_t kTicksPerMs = 60'750;

// What a handler sees at the moment it runs. The disable count and the number of insertions are
// sampled there because both can have changed by the time the pump returns.
struct Fired {
  uint32_t alarm;
  uint32_t context;
  int32_t disableCount;
  size_t insertionsBefore;
};
std::vector<Fired> g_fired;
std::vector<bool> g_nestedPumps;
std::vector<std::pair<uint32_t, uint32_t>> g_completions;

void Handler(CpuContext* ctx) {
  g_fired.push_back({ctx->r[3], ctx->r[4], RescheduleDisableCount(), g_insertAlarmCalls.size()});
}
// Records itself like the plain handler, then starts a second pump while the outer one is still
// inside its loop, and keeps that pump's answer.
void NestingHandler(CpuContext* ctx) {
  Handler(ctx);
  g_nestedPumps.push_back(OsHleInternal::ProcessAlarmQueue(ctx, 8));
}
void Completion(CpuContext* ctx) { g_completions.emplace_back(ctx->r[3], ctx->r[4]); }
bool g_inCompletion = false;
// A completion that readies a more urgent thread and asks the scheduler for it, as a woken message queue does.
void WakingCompletion(CpuContext* ctx) {
  // The flag is up only while this function is on the stack, so a thread that starts running in
  // between can tell that it was switched to from inside the completion.
  g_inCompletion = true;
  SetRescheduleHint(1);
  ctx->r[3] = 0;
  SelectThread_8004e030(ctx);
  g_inCompletion = false;
}

// The pump is given guest addresses, not host functions, so each address must be registered with
// its host function. The static object does this before any test runs.
struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({kHandler, "test_alarm_handler", 0, 0, 0, nullptr, &Handler, 0, 0});
    TranslatedFunctionRegistry::Register(
        {kNestingHandler, "test_nesting_alarm_handler", 0, 0, 0, nullptr, &NestingHandler, 0, 0});
    TranslatedFunctionRegistry::Register({kCompletion, "test_completion", 0, 0, 0, nullptr, &Completion, 0, 0});
    TranslatedFunctionRegistry::Register(
        {kWakingCompletion, "test_waking_completion", 0, 0, 0, nullptr, &WakingCompletion, 0, 0});
  }
} g_registration;

class Alarms : public GuestThreadsTest {
 protected:
  // The handlers are plain functions and can only report through globals, which would otherwise
  // carry over from one test to the next.
  void SetUp() override {
    GuestThreadsTest::SetUp();
    g_fired.clear();
    g_nestedPumps.clear();
    g_completions.clear();
    SetWord(kCurrentContext, 0x80170000);
  }
  // The 64-bit tick count is split over r5 (high word) and r6 (low word), with the handler in r7.
  // It is relative to the current time base, so 0 means due now.
  void SetAlarm(uint32_t alarm, uint64_t ticks, uint32_t handler = kHandler) {
    ctx_.r[3] = alarm;
    ctx_.r[5] = static_cast<uint32_t>(ticks >> 32);
    ctx_.r[6] = static_cast<uint32_t>(ticks);
    ctx_.r[7] = handler;
    OSSetAlarm_HLE_800451a0(&ctx_);
  }
  bool Pump(int maxAlarms = 8) { return OsHleInternal::ProcessAlarmQueue(&ctx_, maxAlarms); }
  static std::vector<uint32_t> FiredAlarms() {
    std::vector<uint32_t> alarms;
    for (const Fired& fired : g_fired) alarms.push_back(fired.alarm);
    return alarms;
  }
  static std::vector<uint32_t> Queued() {
    std::vector<uint32_t> alarms;
    // Follows the next links until a zero, so it must only be called on a queue that ends; a list
    // linked to itself would keep it looping.
    for (uint32_t a = Word(kAlarmQueueHead); a != 0; a = Word(a + AlarmField::kNext)) alarms.push_back(a);
    return alarms;
  }

  GuestClock::Clock clock_{&FakeHostTime::Now};
  // Declared after the clock it points to, so it is destroyed first and the redirection ends while
  // the clock still exists.
  GuestClock::ScopedActiveClock activeClock_{clock_};
};

TEST_F(Alarms, EmptyQueueDoesNoWork) {
  // Everything for a switch is prepared: the hint is set and B, at 5, is more urgent than A at 20.
  // A stays current only if the pump leaves before it asks the scheduler.
  SetRescheduleHint(1);
  MakeRunning(kThreadA, 20);
  MakeReady(kThreadB, 5);
  EXPECT_FALSE(Pump());
  EXPECT_EQ(CurrentThread(), kThreadA) << "no reschedule without work";
}

TEST_F(Alarms, DueAlarmsFireInFireOrderUpToThePerPassLimit) {
  SetAlarm(kAlarm3, 2 * kTicksPerMs);
  SetAlarm(kAlarm1, kTicksPerMs);
  SetAlarm(kAlarm2, kTicksPerMs);
  EXPECT_EQ(Queued(), (std::vector<uint32_t>{kAlarm1, kAlarm2, kAlarm3})) << "equal times keep insertion order";
  EXPECT_EQ(Word(kAlarmQueueTail), kAlarm3);
  // After two milliseconds all three alarms are due, so it is the limit of 2 that holds the third
  // back for the next pump.
  FakeHostTime::Advance(2ms);
  EXPECT_TRUE(Pump(2));
  EXPECT_EQ(FiredAlarms(), (std::vector<uint32_t>{kAlarm1, kAlarm2}));
  EXPECT_EQ(Queued(), std::vector<uint32_t>{kAlarm3});
  EXPECT_EQ(g_fired[0].context, 0x80170000u) << "r4 = the current context";
  EXPECT_EQ(g_fired[0].disableCount, 1) << "handlers cannot switch threads";
  EXPECT_EQ(RescheduleDisableCount(), 0);
  // A one-shot alarm is fully unlinked and loses its handler once it has fired.
  EXPECT_EQ(Word(kAlarm1 + AlarmField::kHandler), 0u);
  EXPECT_EQ(Word(kAlarm1 + AlarmField::kNext), 0u);
  EXPECT_EQ(Word(kAlarm1 + AlarmField::kPrev), 0u);
  EXPECT_TRUE(Pump(2));
  EXPECT_EQ(FiredAlarms().back(), kAlarm3);
  EXPECT_EQ(Word(kAlarmQueueHead), 0u);
  EXPECT_EQ(Word(kAlarmQueueTail), 0u);
}

TEST_F(Alarms, AnAlarmDueExactlyNowFiresAndALaterOneWaits) {
  // The fake time does not move between arming and pumping, so the first fire time equals the
  // current time base and the second lies one tick beyond it.
  SetAlarm(kAlarm1, 0);
  SetAlarm(kAlarm2, 1);
  EXPECT_TRUE(Pump());
  EXPECT_EQ(FiredAlarms(), std::vector<uint32_t>{kAlarm1});
  EXPECT_EQ(Queued(), std::vector<uint32_t>{kAlarm2});
}

TEST_F(Alarms, AFarFutureFireTimeDoesNotBlockANearAlarm) {
  SetAlarm(kAlarm1, kTicksPerMs);
  SetAlarm(kAlarm2, uint64_t{1} << 63);  // wraps negative: past, as the guest's signed times go
  EXPECT_EQ(Queued(), (std::vector<uint32_t>{kAlarm2, kAlarm1}));
  FakeHostTime::Advance(1ms);
  // The wrapped alarm stands at the head, and the pump has to fire it and go on to the near one
  // behind it.
  EXPECT_TRUE(Pump());
  EXPECT_EQ(FiredAlarms(), (std::vector<uint32_t>{kAlarm2, kAlarm1}));
}

TEST_F(Alarms, PeriodicAlarmIsReinsertedBeforeItsHandlerRuns) {
  // The first time is in r5:r6 (one millisecond), the period in r7:r8 (two milliseconds) and the
  // handler in r9. Each 2 ms step below makes the alarm due once.
  ctx_.r[3] = kAlarm1;
  ctx_.r[5] = 0;
  ctx_.r[6] = static_cast<uint32_t>(kTicksPerMs);
  ctx_.r[7] = 0;
  ctx_.r[8] = static_cast<uint32_t>(2 * kTicksPerMs);
  ctx_.r[9] = kHandler;
  OS__SetPeriodicAlarm_80045210(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u) << "the restore call's result: the level it replaced";
  EXPECT_TRUE(OS_HLE_InterruptsEnabled());
  EXPECT_EQ(Queued(), std::vector<uint32_t>{kAlarm1});
  for (int period = 0; period < 3; ++period) {
    FakeHostTime::Advance(2ms);
    EXPECT_TRUE(Pump());
  }
  ASSERT_EQ(g_fired.size(), 3u);
  // Arming is insertion 1. The first firing already sees 2 because the alarm went back into the
  // queue before its handler was called; with the handler first it would see 1. Every later period
  // adds one more.
  for (size_t i = 0; i < g_fired.size(); ++i) EXPECT_EQ(g_fired[i].insertionsBefore, i + 2) << i;
  EXPECT_EQ(Queued(), std::vector<uint32_t>{kAlarm1});
  EXPECT_EQ(Word(kAlarm1 + AlarmField::kHandler), kHandler);
}

TEST_F(Alarms, APumpStartedInsideAHandlerReturnsAtOnce) {
  SetAlarm(kAlarm1, 0, kNestingHandler);
  SetAlarm(kAlarm2, 0);
  EXPECT_TRUE(Pump());
  // The second alarm is due as well, yet the inner pump reports no work and leaves it alone. The
  // outer pump fires it afterwards, so each alarm fires once.
  EXPECT_EQ(g_nestedPumps, std::vector<bool>{false});
  EXPECT_EQ(FiredAlarms(), (std::vector<uint32_t>{kAlarm1, kAlarm2}));
}

TEST_F(Alarms, HandlerInR6TakesTheTicksFromR4AndR5) {
  ctx_.r[3] = kAlarm1;
  ctx_.r[4] = 0;
  ctx_.r[5] = static_cast<uint32_t>(kTicksPerMs);
  // With the handler address in r6 and zero in r7, the same entry point reads the ticks one
  // register earlier than SetAlarm passes them.
  ctx_.r[6] = kHandler;
  ctx_.r[7] = 0;
  OSSetAlarm_HLE_800451a0(&ctx_);
  EXPECT_EQ(Word(kAlarm1 + AlarmField::kHandler), kHandler);
  // The word at offset 4 is the low half of the big-endian fire time. The clock started at zero
  // for this test, so the whole value fits in it.
  EXPECT_EQ(Word(kAlarm1 + AlarmField::kFire + 4), GuestClock::ReadTimeBase() + kTicksPerMs);
}

TEST_F(Alarms, AQueueLinkedToItselfIsEmptiedBeforeTheNextInsertion) {
  // Head, tail and both links name the same alarm, so a walk along the next links would never
  // reach the terminating zero. The insertion has to break this ring before it looks for its
  // place.
  SetWord(kAlarmQueueHead, kAlarm3);
  SetWord(kAlarmQueueTail, kAlarm3);
  SetWord(kAlarm3 + AlarmField::kPrev, kAlarm3);
  SetWord(kAlarm3 + AlarmField::kNext, kAlarm3);
  testing::internal::CaptureStderr();
  SetAlarm(kAlarm1, 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] Alarm queue sentinel detected; resetting to empty before InsertAlarm\n");
  EXPECT_EQ(Queued(), std::vector<uint32_t>{kAlarm1});
  EXPECT_EQ(Word(kAlarm3 + AlarmField::kNext), 0u);
}

TEST_F(Alarms, DeferredPumpRunsOnlyWithInterruptsEnabledAndLeavesTheCallerAlone) {
  SetAlarm(kAlarm1, 0);
  // The deferred pump takes no context argument, so it needs a current one. The values in r13 and
  // r3 are markers that must still be there after the handler has used the registers for its own
  // arguments.
  CpuContextScope scope(&ctx_);
  ctx_.r[13] = 0x12345678;
  ctx_.r[3] = 0x33;
  OS__DisableInterrupts_8004af10();
  OS_HLE_ProcessAlarmsDeferred(8);
  EXPECT_TRUE(g_fired.empty());
  // With interrupts off the due alarm is kept, not dropped, and fires on the call after they are
  // enabled again.
  EXPECT_EQ(Queued(), std::vector<uint32_t>{kAlarm1});

  OS__EnableInterrupts_8004af30();
  // A more urgent ready thread and a set hint would let an ordinary reschedule switch to B here.
  MakeRunning(kThreadA, 20);
  MakeReady(kThreadB, 5);
  SetRescheduleHint(1);
  OS_HLE_ProcessAlarmsDeferred(8);
  EXPECT_EQ(FiredAlarms(), std::vector<uint32_t>{kAlarm1});
  EXPECT_EQ(g_fired[0].disableCount, 2) << "the deferred bracket and the handler's";
  EXPECT_EQ(RescheduleDisableCount(), 0);
  EXPECT_EQ(CurrentThread(), kThreadA) << "never switches";
  EXPECT_EQ(ctx_.r[13], 0x12345678u);
  EXPECT_EQ(ctx_.r[3], 0x33u);
}

TEST_F(Alarms, QueuedCompletionsRunAfterTheAlarmsOnCopiesOfThePumpContext) {
  // The result -8 reaches the completion in r3 as 0xFFFFFFF8, and the third argument arrives in
  // r4.
  NandQueueIosCallback(kCompletion, -8, 0x80180000);
  NandQueueIosCallback(0, 1, 2);  // dropped
  SetAlarm(kAlarm1, 0);
  ctx_.r[3] = 0x99;
  EXPECT_TRUE(Pump());
  EXPECT_EQ(FiredAlarms(), std::vector<uint32_t>{kAlarm1});
  EXPECT_EQ(g_completions, (std::vector<std::pair<uint32_t, uint32_t>>{{0xFFFFFFF8u, 0x80180000u}}));
  EXPECT_FALSE(Pump()) << "nothing left";
}

TEST_F(Alarms, CompletionsDrainedByADecrementerWriteNeverSwitchThreads) {
  // A has to be a fiber itself, or B would have nothing to switch back to.
  ASSERT_TRUE(Fiber::GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  MakeRunning(kThreadA, 20);
  bool ranInCompletion = false;
  CpuContext* ranOn = nullptr;
  CpuContext* currentWhileRunning = nullptr;
  MakeFiberThread(kThreadB, [&](CpuContext* ctx) {
    ranInCompletion = g_inCompletion;
    ranOn = ctx;
    currentWhileRunning = CurrentCpuContextOrNull();
    // The fiber switch is made directly and not through the scheduler, so the guest's current
    // thread and context are set back to A by hand first.
    SetCurrentThread(kThreadA);
    SetWord(kCurrentContext, kThreadA);
    Fiber::GuestFiberManager::SwitchToThread(kThreadA, ctx);
  });
  MakeReady(kThreadB, 5);
  NandQueueIosCallback(kWakingCompletion, 0, 0);
  {
    // The decrementer write has no context parameter either; the scope makes the fixture's context
    // the one it pumps on.
    CpuContextScope running(&ctx_);
    PPCMtdec_8006c000();
  }
  EXPECT_FALSE(ranInCompletion) << "no switch inside the completion";
  EXPECT_EQ(ranOn, &ctx_) << "B runs on the shared context, after the pump";
  EXPECT_EQ(currentWhileRunning, &ctx_);
  EXPECT_EQ(RescheduleDisableCount(), 0);
  EXPECT_EQ(CurrentThread(), kThreadA);
}
}  // namespace
