// The fiber table: register hand-over on switches, the return path, joiners, pending deletes and escaped exceptions.
#include "hle/os/guest_fiber_manager.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "cpu/indirect_dispatch.h"
#include "guest_threads_fixture.h"

namespace {
using namespace GuestOs;
using Fiber::GuestFiberManager;
using Fiber::ThreadState;

// Runs guest threads on real host fibers and checks what each switch saves, loads and cleans up.
// Some tests drive SwitchToThread by hand: they register A as the main thread, give B an entry
// body, switch to B, and B writes the current-thread and current-context words before it switches
// back. Others put B on a run queue and let Select choose, which also exercises the return path of
// an entry. Both sides share ctx_, guest memory and the locals that the bodies capture by
// reference. A second fixture further down covers an entry that waits for its object to become
// valid.
class GuestFibers : public GuestThreadsTest {};

TEST_F(GuestFibers, CreatedRecordHoldsTheStartRegistersAndRecreationStartsOver) {
  MakeFiberThread(kThreadB, nullptr);
  const Fiber::GuestFiber* first = GuestFiberManager::GetFiber(kThreadB);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->fiberState, ThreadState::Waiting);
  EXPECT_EQ(first->savedContext.r[1], kStackTop);
  // MakeFiberThread passes the thread's own address as the entry argument, which is why r3 holds
  // it.
  EXPECT_EQ(first->savedContext.r[3], kThreadB);
  EXPECT_EQ(first->savedContext.pc, GuestThreadsTesting::kEntry);
  // Moving the record to Ready first makes the Waiting state after the second creation proof of a
  // fresh record, not a leftover.
  GuestFiberManager::ResumeGuestThread(kThreadB);
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->fiberState, ThreadState::Ready);
  ASSERT_TRUE(GuestFiberManager::CreateGuestFiber(kThreadB, GuestThreadsTesting::kEntry, 7, kStackTop));
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->fiberState, ThreadState::Waiting);
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->arg, 7u);
}

TEST_F(GuestFibers, SwitchCarriesTheSharedRegistersBothWays) {
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  MakeRunning(kThreadA, 10);
  ctx_.r[31] = 0xA31;
  uint32_t seenR31 = 0;
  uint32_t seenR1 = 0;
  // This differs from the kStackTop given at creation, so the test can tell which of the two the
  // first switch puts in r1.
  SetWord(kThreadB + ContextField::kGpr + 4, 0x80300000);  // B's guest context: r1
  MakeFiberThread(kThreadB, [&](CpuContext* ctx) {
    seenR31 = ctx->r[31];
    seenR1 = ctx->r[1];
    ctx->r[31] = 0xB31;
    // Hand the processor back to A the way the scheduler does.
    SetCurrentThread(kThreadA);
    // SwitchToThread is called here without the scheduler, so the body itself must name A in both
    // words before it hands over.
    SetWord(kCurrentContext, kThreadA);
    GuestFiberManager::SwitchToThread(kThreadA, ctx);
  });
  // Returns once B switches back; B's fiber stays suspended inside its own SwitchToThread call
  // until the fixture shuts the manager down.
  GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
  EXPECT_EQ(seenR31, 0u) << "B starts from its own record";
  EXPECT_EQ(seenR1, 0x80300000u) << "r1 from B's guest context";
  EXPECT_EQ(ctx_.r[31], 0xA31u) << "A's registers are back";
  EXPECT_EQ(GuestFiberManager::GetCurrentGuestThread(), kThreadA);
  // B's last value is kept in its record, ready for a later resume, while ctx_ holds A's registers
  // again.
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->savedContext.r[31], 0xB31u);
}

// A thread that switches away in the middle of its code leaves its context and running function behind on the
// host thread; the side it switches back to must find its own again (a dump would name the wrong function).
TEST_F(GuestFibers, TheSwitchedBackSideFindsItsOwnContextAndRunningFunction) {
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  MakeRunning(kThreadA, 10);
  constexpr uint32_t kMainFunction = 0x80001234;
  CpuContextScope mainContext(&ctx_);
  TranslatedExecutionAddressScope mainFunction(kMainFunction);
  CpuContext* seenContext = nullptr;
  uint32_t seenFunction = 0;
  // This body never returns, so neither its context scope nor the scope around its entry closes.
  // Nothing but the switch itself can put A's context and function address back on the host
  // thread.
  MakeFiberThread(kThreadB, [&](CpuContext* ctx) {
    CpuContext own = *ctx;
    CpuContextScope threadContext(&own);
    seenContext = CurrentCpuContextOrNull();
    seenFunction = RecompMod::CurrentTranslatedExecutionAddress();
    SetCurrentThread(kThreadA);
    SetWord(kCurrentContext, kThreadA);
    GuestFiberManager::SwitchToThread(kThreadA, ctx);
  });
  GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
  EXPECT_EQ(seenFunction, GuestThreadsTesting::kEntry) << "B ran inside its entry";
  // Only the address is compared: the context lives on B's suspended fiber and is not read from
  // here.
  EXPECT_NE(seenContext, &ctx_);
  EXPECT_EQ(CurrentCpuContextOrNull(), &ctx_);
  EXPECT_EQ(RecompMod::CurrentTranslatedExecutionAddress(), kMainFunction);
}

// The switching side loads A's registers into the context it was given; A resumes on its own, another one, and
// must get its registers loaded there.
TEST_F(GuestFibers, ResumedThreadWithItsOwnContextGetsItsRegistersThere) {
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  MakeRunning(kThreadA, 10);
  ctx_.r[31] = 0xA31;
  MakeFiberThread(kThreadB, [&](CpuContext* ctx) {
    // The switch back is given this copy instead of ctx, so A's registers loaded into it would
    // never reach ctx_ unless the resuming side loads them again.
    CpuContext own = *ctx;
    own.r[31] = 0xB31;
    SetCurrentThread(kThreadA);
    SetWord(kCurrentContext, kThreadA);
    GuestFiberManager::SwitchToThread(kThreadA, &own);
  });
  GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
  EXPECT_EQ(ctx_.r[31], 0xA31u) << "A's registers are back in A's context";
  EXPECT_EQ(GuestFiberManager::GetCurrentGuestThread(), kThreadA);
  // The entry's own context never held 0xB31, so this value shows that the save reads the context
  // passed to the switch.
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->savedContext.r[31], 0xB31u);
}

// The main thread's record goes while the scheduler fiber waits (the thread is created anew); the scheduler fiber
// resumes with another thread named current and gets back the registers it left with.
TEST_F(GuestFibers, AMainThreadWhoseRecordWentWhileItWaitedGetsItsEntryRegistersBack) {
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  MakeRunning(kThreadA, 10);
  ctx_.r[31] = 0xA31;
  MakeFiberThread(kThreadB, [&](CpuContext* ctx) {
    ctx->r[31] = 0xB31;
    // Creating A again replaces the main-thread record that the waiting SwitchToThread call set
    // out from.
    ASSERT_TRUE(GuestFiberManager::CreateGuestFiber(kThreadA, GuestThreadsTesting::kEntry, 0, kStackTop));
    // Another thread runs on the scheduler fiber and is switched to: the waiting side resumes, not as A.
    ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadC, ctx));
    SetCurrentThread(kThreadC);
    SetWord(kCurrentContext, kThreadC);
    GuestFiberManager::SwitchToThread(kThreadC, ctx);
  });
  GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
  EXPECT_EQ(ctx_.r[31], 0xA31u) << "the registers the scheduler fiber left with";
  // No guest thread is recorded as running: the resumed side is not the newly made A, and it does
  // not take on C either.
  EXPECT_EQ(GuestFiberManager::GetCurrentGuestThread(), 0u);
  EXPECT_FALSE(GuestFiberManager::GetFiber(kThreadA)->isMainThread) << "A's record was made anew";
}

TEST_F(GuestFibers, SwitchToTheRunningFiberOnlyRecordsIt) {
  // Registration accepts a null context; the later call with a real one also succeeds, because the
  // thread is already registered.
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, nullptr));
  ctx_.r[5] = 0x55;
  GuestFiberManager::SwitchToThread(kThreadA, &ctx_);
  // A switch to oneself must not reload registers: A's record does not hold this 0x55, so a load
  // would wipe it out.
  EXPECT_EQ(ctx_.r[5], 0x55u);
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadA)->fiberState, ThreadState::Running);
  EXPECT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_)) << "a second registration changes nothing";
}

TEST_F(GuestFibers, SwitchWithoutAContextCopiesNoRegisters) {
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  bool ran = false;
  MakeFiberThread(kThreadB, [&](CpuContext*) {
    ran = true;
    SetCurrentThread(kThreadA);
    SetWord(kCurrentContext, kThreadA);
    GuestFiberManager::SwitchToThread(kThreadA, nullptr);
  });
  // Set after registration, so the 0 expected in A's record can only mean that the switch saved
  // nothing.
  ctx_.r[9] = 0x99;
  GuestFiberManager::SwitchToThread(kThreadB, nullptr);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ctx_.r[9], 0x99u);
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadA)->savedContext.r[9], 0u) << "nothing saved without a context";
}

TEST_F(GuestFibers, SwitchesToUnknownOrEndedThreadsAreRefused) {
  testing::internal::CaptureStderr();
  GuestFiberManager::SwitchToThread(kThreadC, &ctx_);
  MakeFiberThread(kThreadB, nullptr);
  // B keeps its record after this, so the switch reports an invalid fiber, while C, which never
  // had one, is reported as missing.
  GuestFiberManager::ExitGuestThread(kThreadB, ThreadState::Moribund);
  GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
  GuestFiberManager::ResumeGuestThread(kThreadB);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] SwitchToThread: no fiber for 0x80102000\n"
            "[os] SwitchToThread: invalid fiber for 0x80101000\n"
            "[os] ResumeGuestThread: thread 0x80101000 already terminated\n");
  EXPECT_TRUE(GuestFiberManager::IsTerminated(kThreadB));
  // A thread without a record does not count as terminated.
  EXPECT_FALSE(GuestFiberManager::IsTerminated(kThreadC));
}

TEST_F(GuestFibers, ReturnPathEndsJoinableAndDetachedThreads) {
  struct Case {
    uint16_t attr;
    uint16_t state;
    uint32_t val;
  };
  // A joinable thread stays moribund with its exit value set to 0; a detached one is freed at once
  // and its value word is left at 0x1234.
  for (const Case c : {Case{0, GuestOs::ThreadState::kMoribund, 0},
                       Case{kThreadAttrDetached, GuestOs::ThreadState::kFree, 0x1234}}) {
    // Each case needs fresh guest memory and a fresh fiber manager, so the fixture is closed and
    // opened again inside the loop.
    TearDown();
    SetUp();
    MakeRunning(kThreadA, 10);
    SetHalf(kThreadB + ThreadField::kAttr, c.attr);
    // A nonzero value planted beforehand makes the return path's write of 0 visible.
    SetWord(kThreadB + ThreadField::kVal, 0x1234);
    MakeFiberThread(kThreadB, nullptr);
    // A lower number wins, so B at 5 is picked ahead of the running A at 10.
    MakeReady(kThreadB, 5);
    Select(&ctx_);
    EXPECT_EQ(GuestOs::State(kThreadB), c.state);
    EXPECT_EQ(Word(kThreadB + ThreadField::kVal), c.val);
    EXPECT_TRUE(GuestFiberManager::IsTerminated(kThreadB));
    // The fiber record says Moribund in both cases, even where the guest's own state is already
    // free.
    EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->fiberState, ThreadState::Moribund);
    EXPECT_EQ(CurrentThread(), kThreadA) << "the scheduler picked A after B ended";
  }
}

TEST_F(GuestFibers, UnregisteredEntryEndsTheThreadAtOnce) {
  MakeRunning(kThreadA, 10);
  // Creation succeeds even though nothing is registered at this entry; the lookup fails only when
  // the thread first runs, and the thread then ends like one that returned.
  ASSERT_TRUE(GuestFiberManager::CreateGuestFiber(kThreadB, GuestThreadsTesting::kUnregisteredEntry, 0, kStackTop));
  MakeReady(kThreadB, 5);
  testing::internal::CaptureStderr();
  Select(&ctx_);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[os] Thread entry 0x80900480 not found in registry!\n"), std::string::npos);
  EXPECT_EQ(GuestOs::State(kThreadB), GuestOs::ThreadState::kMoribund);
}

TEST_F(GuestFibers, ReturningThreadReadiesItsJoiners) {
  MakeRunning(kThreadA, 10);
  const uint32_t joinQueue = kThreadB + ThreadField::kJoinHead;
  // Priorities -3 and 40 lie outside the 32 run queues on either side: the wake puts them on
  // queues 0 and 31 but leaves the priority fields as they are.
  MakeThread(kThreadC, GuestOs::ThreadState::kWaiting, -3);
  MakeThread(kThreadD, GuestOs::ThreadState::kWaiting, 40);
  constexpr uint32_t kSuspended = 0x80104000;
  MakeThread(kSuspended, GuestOs::ThreadState::kWaiting, 1);
  SetSuspend(kSuspended, 1);
  for (const uint32_t t : {kThreadC, kThreadD, kSuspended}) {
    OsHleInternal::InsertThreadIntoQueueByPriority(joinQueue, t, GuestOs::Priority(t));
  }
  // C needs a fiber because it really runs once B has ended; D, on queue 31, is still waiting when
  // A gets the processor back.
  MakeFiberThread(kThreadC, nullptr);
  MakeFiberThread(kThreadD, nullptr);
  MakeFiberThread(kThreadB, nullptr);
  MakeReady(kThreadB, 5);
  testing::internal::CaptureStderr();  // the suspended joiner has no fiber
  Select(&ctx_);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(QueueHead(joinQueue), 0u);
  EXPECT_EQ(GuestOs::State(kSuspended), GuestOs::ThreadState::kReady);
  EXPECT_EQ(Queue(kSuspended), 0u) << "suspended: ready but not queued";
  EXPECT_EQ(Queue(kThreadD), RunQueueAddress(31)) << "priority 40 waits on run queue 31";
  EXPECT_EQ(GuestOs::Priority(kThreadD), 40);
  // C (priority -3) went on run queue 0, so it ran before A (10).
  using Switches = std::vector<std::pair<uint32_t, uint32_t>>;
  // Waking C does not interrupt the return path: B leaves first, then C runs and ends, and A
  // follows.
  EXPECT_EQ(GuestThreadsTesting::g_switches, (Switches{{kThreadA, kThreadB}, {kThreadB, kThreadC}, {kThreadC, kThreadA}}));
}

TEST_F(GuestFibers, ReturnPathWakesAtMost256Joiners) {
  MakeRunning(kThreadA, 10);
  const uint32_t joinQueue = kThreadB + ThreadField::kJoinHead;
  constexpr uint32_t kFirst = 0x80200000;
  // Records lie 0x320 bytes apart, so 300 of them fill 0x80200000 up to 0x8023A980, well below the
  // stack top at 0x80400000.
  constexpr uint32_t kStride = 0x320;
  for (uint32_t i = 0; i < 300; ++i) {
    MakeThread(kFirst + i * kStride, GuestOs::ThreadState::kWaiting, 20);
    SetSuspend(kFirst + i * kStride, 1);  // ready when woken, but not queued
    // All joiners have priority 20 and so keep their insertion order, which lets the checks below
    // name the exact record where waking stops.
    OsHleInternal::InsertThreadIntoQueueByPriority(joinQueue, kFirst + i * kStride, 20);
  }
  MakeFiberThread(kThreadB, nullptr);
  MakeReady(kThreadB, 5);
  testing::internal::CaptureStderr();
  Select(&ctx_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] WakeGuestThreadsOnQueueNoSwitch: hit safety limit at 0x801012e8\n");
  // Indices 0 to 255 were woken, 256 in all, so index 256 is the new head and is still waiting.
  EXPECT_EQ(QueueHead(joinQueue), kFirst + 256 * kStride);
  EXPECT_EQ(GuestOs::State(kFirst + 255 * kStride), GuestOs::ThreadState::kReady);
  EXPECT_EQ(GuestOs::State(kFirst + 256 * kStride), GuestOs::ThreadState::kWaiting);
}

TEST_F(GuestFibers, FiberEndedWhileRunningIsDeletedByTheNextSwitchElsewhere) {
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  MakeRunning(kThreadA, 10);
  size_t pendingAfterOwnPurge = 0;
  MakeFiberThread(kThreadB, [&](CpuContext* ctx) {
    // B ends itself while still running on its fiber, which cannot be deleted under its own feet:
    // the purge that follows must leave it pending.
    GuestFiberManager::ExitGuestThread(kThreadB, ThreadState::Moribund);
    GuestFiberManager::PurgePendingFibers();
    pendingAfterOwnPurge = GuestFiberManager::s_fibersPendingDelete.size();
    SetCurrentThread(kThreadA);
    SetWord(kCurrentContext, kThreadA);
    GuestFiberManager::SwitchToThread(kThreadA, ctx);
  });
  GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
  EXPECT_EQ(pendingAfterOwnPurge, 1u);
  // The record outlives the host fiber, so later lookups still find B, now with no fiber behind
  // it.
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->hostFiber, nullptr);
  GuestFiberManager::PurgePendingFibers();
  EXPECT_TRUE(GuestFiberManager::s_fibersPendingDelete.empty());
}

TEST_F(GuestFibers, ResumedFiberAppliesItsOwnNonIeeeMode) {
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  MakeRunning(kThreadA, 10);
  ctx_.fpscr = 0;
  // Puts the host in A's mode first, so that the flush bits seen in B can only come from the
  // switch.
  QzrApplyHostNiMode(ctx_.fpscr);
  uint32_t mxcsrInB = 0;
  MakeFiberThread(kThreadB, [&](CpuContext* ctx) {
    mxcsrInB = _mm_getcsr() & kMxcsrFlushDenormals;
    SetCurrentThread(kThreadA);
    SetWord(kCurrentContext, kThreadA);
    GuestFiberManager::SwitchToThread(kThreadA, ctx);
  });
  // Set after creation and before the first switch, which takes B's FPSCR from this record.
  GuestFiberManager::GetFiber(kThreadB)->savedContext.fpscr = kFpscrNi;
  GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
  EXPECT_EQ(mxcsrInB, kMxcsrFlushDenormals);
  // Resuming A must clear the bits again; otherwise A would go on computing with B's denormal
  // handling.
  EXPECT_EQ(_mm_getcsr() & kMxcsrFlushDenormals, 0u);
  EXPECT_FALSE(QzrHostNiActive());
}

TEST_F(GuestFibers, ExceptionLeavingAThreadEntryReachesTheBootThread) {
  MakeRunning(kThreadA, 10);
  // An exception cannot unwind from one fiber's stack into another's, so it has to be caught on B
  // and thrown again on the fiber that called Select.
  MakeFiberThread(kThreadB, [](CpuContext*) { throw std::runtime_error("guest trap on thread B"); });
  MakeReady(kThreadB, 5);
  testing::internal::CaptureStderr();
  EXPECT_THROW(
      {
        try {
          Select(&ctx_);
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "guest trap on thread B");
          // The inner handler checks the message and throws again so that EXPECT_THROW can check
          // the type.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[os] guest thread 0x80101000 ended by an exception"),
            std::string::npos);
  EXPECT_TRUE(GuestFiberManager::IsTerminated(kThreadB));
}

TEST_F(GuestFibers, TimerEventsForceAtMostSixteenOwedRetraces) {
  // Each call takes at most 16 from the count: 20 leaves 4, 4 leaves 0, and a third call at 0 must
  // not wrap the unsigned counter.
  Fiber::g_viRetracePendingCount = 20;
  GuestFiberManager::ProcessTimerEvents(&ctx_);
  EXPECT_EQ(Fiber::g_viRetracePendingCount.load(), 4u);
  GuestFiberManager::ProcessTimerEvents(&ctx_);
  EXPECT_EQ(Fiber::g_viRetracePendingCount.load(), 0u);
  GuestFiberManager::ProcessTimerEvents(&ctx_);
  EXPECT_EQ(Fiber::g_viRetracePendingCount.load(), 0u);
}

// Fills every GPR but r1 with one value, so that a record copied half before and half after a switch shows.
void FillGprs(CpuContext* ctx, uint32_t value) {
  for (int n = 0; n < 32; ++n) {
    // r1 is skipped because it is the stack pointer and must keep its own value.
    if (n != 1) ctx->r[n] = value;
  }
}

bool GprsAgree(const CpuContext& registers) {
  for (int n = 0; n < 32; ++n) {
    // After FillGprs every other register equals r31, so one mismatch means that the copy mixes
    // two rounds.
    if (n != 1 && registers.r[n] != registers.r[31]) return false;
  }
  return true;
}

// The watchdog copies records on its own host thread while the guest's host thread switches without a lock: each
// copy is whole, and a thread that ended is seen as such.
TEST_F(GuestFibers, SnapshotsFromAnotherThreadAreWholeWhileThreadsSwitch) {
  constexpr uint32_t kRounds = 20'000;
  // SetUp gives r13 a value of its own, so a record holding the registers from before this fill
  // would wrongly count as torn.
  FillGprs(&ctx_, 0xA0000000);
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  MakeRunning(kThreadA, 10);
  MakeFiberThread(kThreadB, [](CpuContext* ctx) {
    // The loop has no end: each switch to B resumes it after its SwitchToThread call and runs
    // exactly one round.
    for (uint32_t round = 0;; ++round) {
      FillGprs(ctx, 0xB0000000 + round);
      SetCurrentThread(kThreadA);
      SetWord(kCurrentContext, kThreadA);
      GuestFiberManager::SwitchToThread(kThreadA, ctx);
    }
  });
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // Counts the snapshots taken, so that the test can wait for at least 100 instead of passing
  // because the watchdog never got to compare anything.
  std::atomic<int> copies{0};
  std::thread watchdog([&] {
    while (!done.load()) {
      for (const uint32_t thread : {kThreadA, kThreadB}) {
        const std::optional<Fiber::GuestFiber> record = GuestFiberManager::SnapshotFiber(thread);
        if (!record) continue;
        copies.fetch_add(1);
        const CpuContext& saved = record->savedContext;
        // B's record holds its start registers (r3 the argument, the rest 0) until it first switches away.
        const bool start = thread == kThreadB && saved.r[3] == kThreadB;
        // B's start registers differ by design, with r3 set and r31 zero, and must not count as
        // torn.
        if (!start && !GprsAgree(saved)) torn.fetch_add(1);
      }
      EXPECT_FALSE(GuestFiberManager::IsTerminated(kThreadA));
    }
  });
  for (uint32_t round = 0; round < kRounds; ++round) {
    // A new value each round makes a mix of old and new registers visible, and lets the check
    // after the switch catch registers from an earlier round.
    FillGprs(&ctx_, 0xA0000000 + round);
    SetCurrentThread(kThreadB);
    SetWord(kCurrentContext, kThreadB);
    GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
    ASSERT_EQ(ctx_.r[31], 0xA0000000 + round) << "A's registers are back";
  }
  // B is suspended in its switch at this point, so ending it leaves its last saved registers in
  // the record.
  GuestFiberManager::ExitGuestThread(kThreadB, ThreadState::Moribund);
  while (copies.load() < 100) std::this_thread::yield();
  done = true;
  watchdog.join();
  EXPECT_EQ(torn.load(), 0);
  const std::optional<Fiber::GuestFiber> ended = GuestFiberManager::SnapshotFiber(kThreadB);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->terminated);
  // B ran once per round, starting at 0, so its last fill was 0xB0000000 + 19999.
  EXPECT_EQ(ended->savedContext.r[31], 0xB0000000 + kRounds - 1);
  // Asks from a host thread that has never run a guest fiber, since the answer must not depend on
  // the caller's thread.
  std::thread([] { EXPECT_TRUE(GuestFiberManager::IsTerminated(kThreadB)); }).join();
  EXPECT_FALSE(GuestFiberManager::SnapshotFiber(kThreadC).has_value());
}

// A plain TEST without the fixture, so no Initialize has run for it; after a fixture test,
// Shutdown has already closed the manager.
TEST(GuestFibersUninitialized, OperationsOnlyLog) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GuestFiberManager::CreateGuestFiber(0x80100000, 0x80900400, 0, 0x80400000));
  EXPECT_FALSE(GuestFiberManager::RegisterMainThreadAsFiber(0x80100000, nullptr));
  GuestFiberManager::SwitchToThread(0x80100000, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] CreateGuestFiber called before initialization!\n"
            "[os] RegisterMainThreadAsFiber called before initialization!\n"
            "[os] SwitchToThread called before initialization!\n");
}
}  // namespace

namespace {
// Drives an entry that does not run until its object looks valid: the object's first word must
// lead to a vtable whose word at 0xC is filled in. Each failed look yields to A, so the number of
// switches A needs shows how often B waited.
class EngineThreadStart : public GuestThreadsTest {
 protected:
  static constexpr uint32_t kObject = 0x80120000;
  static constexpr uint32_t kVtable = 0x80120100;

  // Switches to B until its entry ran; returns the number of switches it took.
  int SwitchesUntilEntryRuns() {
    bool ran = false;
    // Keyed by the object instead of the thread, because the object is what this entry gets as its
    // argument.
    GuestThreadsTesting::g_entryBodies[kObject] = [&](CpuContext* ctx) {
      ran = true;
      SetCurrentThread(kThreadA);
      SetWord(kCurrentContext, kThreadA);
      GuestFiberManager::SwitchToThread(kThreadA, ctx);
    };
    EXPECT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
    EXPECT_TRUE(GuestFiberManager::CreateGuestFiber(kThreadB, GuestThreadsTesting::kEngineThreadStart, kObject, kStackTop));
    int switches = 0;
    // When B only yielded, control is back here with ran still false. The limit of 100 ends the
    // loop if the entry never runs, and lies above the 52 switches of the longest case.
    while (!ran && switches < 100) {
      GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
      ++switches;
    }
    return switches;
  }
};

TEST_F(EngineThreadStart, ValidObjectStartsWithoutYielding) {
  SetWord(kObject, kVtable);
  SetWord(kVtable + 0xC, 0x80006A00);
  EXPECT_EQ(SwitchesUntilEntryRuns(), 1);
}

TEST_F(EngineThreadStart, AThreadThatYieldedStartsWithTheRegistersItWasCreatedWith) {
  constexpr uint32_t kFirstFrame = 0x80300000;
  // B's guest context gets its own r1, r2, r13 and LR, so that registers left over from the yield
  // would show up in seen.
  SetWord(kThreadB + ContextField::kGpr + 4 * 1, kFirstFrame);
  SetWord(kThreadB + ContextField::kGpr + 4 * 2, kSmallDataBaseR2);
  SetWord(kThreadB + ContextField::kGpr + 4 * 13, kGuestSmallDataBase);
  SetWord(kThreadB + ContextField::kLr, 0x8004E530);
  SetWord(kObject, kVtable);  // not constructed yet: its function word is 0
  CpuContext seen{};
  GuestThreadsTesting::g_entryBodies[kObject] = [&](CpuContext* ctx) {
    seen = *ctx;
    SetCurrentThread(kThreadA);
    SetWord(kCurrentContext, kThreadA);
    GuestFiberManager::SwitchToThread(kThreadA, ctx);
  };
  ASSERT_TRUE(GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  ASSERT_TRUE(GuestFiberManager::CreateGuestFiber(kThreadB, GuestThreadsTesting::kEngineThreadStart, kObject, kStackTop));
  GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
  // seen starts zeroed and is filled only by the entry body, so a zero pc proves that the first
  // switch came back without running it.
  ASSERT_EQ(seen.pc, 0u) << "yielded";
  // Filling in the function word makes the object valid, so the next switch runs the entry.
  SetWord(kVtable + 0xC, 0x80006A00);
  GuestFiberManager::SwitchToThread(kThreadB, &ctx_);
  EXPECT_EQ(seen.r[1], kFirstFrame);
  EXPECT_EQ(seen.r[2], kSmallDataBaseR2);
  EXPECT_EQ(seen.r[13], kGuestSmallDataBase);
  EXPECT_EQ(seen.lr, 0x8004E530u);
  EXPECT_EQ(seen.r[3], kObject);
  EXPECT_EQ(seen.pc, GuestThreadsTesting::kEngineThreadStart);
}

TEST_F(EngineThreadStart, ObjectThatStaysInvalidYields51TimesThenRunsTheEntry) {
  SetWord(kObject, kVtable);  // the function word stays 0
  testing::internal::CaptureStderr();
  // Switches 1 to 51 each end in a yield; on the 52nd the entry logs the bad object and runs
  // anyway.
  EXPECT_EQ(SwitchesUntilEntryRuns(), 52);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] EGG::Thread::start target still invalid (vtable=0x80120100, fn=0x0) after retries; continuing "
            "anyway.\n");
}
}  // namespace
