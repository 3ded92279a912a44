// Thread creation (the priority check, the record's fields, its first frame and its fiber), and exit, cancel, join
// and detach.
#include "hle/os/thread_lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "guest_threads_fixture.h"
#include "hle/os/sleep_wakeup.h"

namespace {
using namespace GuestOs;
using Fiber::GuestFiberManager;
using namespace OsHleInternal;

// Fills r3 to r9 as a guest caller would, calls the thread handlers and reads the outcome back
// from the guest's record, the active-thread list and the fiber manager. The creation tests look
// at records that are still suspended. The lifetime tests also resume threads and give them C++
// bodies, so an exit or cancel inside a body switches away in the middle of it. The handlers share
// ctx_, and a creation or join result replaces the thread address in r3, so r3 is loaded again
// before the next call.
class CreateThread : public GuestThreadsTest {
 protected:
  static constexpr uint32_t kThreadStackTop = 0x80300007;  // not 8-aligned
  static constexpr uint32_t kStackBytes = 0x1000;

  // Returns what the handler left in r3: 1 for a created thread, 0 for a refusal.
  uint32_t Create(uint32_t thread, int32_t priority, uint32_t attributes, uint32_t arg = 0xA56) {
    ctx_.r[3] = thread;
    ctx_.r[4] = GuestThreadsTesting::kEntry;
    ctx_.r[5] = arg;
    ctx_.r[6] = kThreadStackTop;
    ctx_.r[7] = kStackBytes;
    ctx_.r[8] = static_cast<uint32_t>(priority);
    ctx_.r[9] = attributes;
    OSCreateThread_HLE_8004e2c0(&ctx_);
    return ctx_.r[3];
  }
};

TEST_F(CreateThread, RefusesPrioritiesOutsideZeroTo31) {
  // These are the nearest values on either side of the valid range. -1 travels through the
  // register as 0xFFFFFFFF and must still be judged, and printed, as a signed number.
  for (const int32_t priority : {32, -1}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Create(kThreadB, priority, 0), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[os] OSCreateThread: invalid priority " + std::to_string(priority) + "\n");
    // A refusal has to come before any side effect: there is no fiber, and the record's state is
    // still 0.
    EXPECT_FALSE(GuestFiberManager::HasFiber(kThreadB));
    EXPECT_EQ(GuestOs::State(kThreadB), 0u);
  }
}

TEST_F(CreateThread, WritesAReadySuspendedRecordWithItsFirstFrameAndFiber) {
  // A creator whose HID2 is 0 gives the new fiber 0x10000000. The second creation below shows that
  // a nonzero value is copied unchanged.
  ctx_.hid2 = 0;
  // This is the word where the first frame will start, 0x802FFFF8. Filling it beforehand makes the
  // later zero check prove that creation cleared it.
  SetWord(kThreadStackTop - 7 - 8, 0xFFFFFFFF);
  EXPECT_EQ(Create(kThreadB, 31, 0xFFFF), 1u);
  EXPECT_EQ(GuestOs::State(kThreadB), ThreadState::kReady);
  EXPECT_EQ(Suspend(kThreadB), 1);
  // Of the 0xFFFF passed in, only the detached bit may reach the record.
  EXPECT_EQ(Half(kThreadB + ThreadField::kAttr), kThreadAttrDetached);
  EXPECT_EQ(Priority(kThreadB), 31);
  EXPECT_EQ(Word(kThreadB + ThreadField::kVal), 0xFFFFFFFFu);
  // The entry function returns through the link register, so a plain return from it leads into the
  // guest's thread exit.
  EXPECT_EQ(Word(kThreadB + ContextField::kLr), kGuestExitThreadAddress);
  EXPECT_EQ(Word(kThreadB + ContextField::kGpr + 4 * 3), 0xA56u);
  EXPECT_EQ(Word(kThreadB + ContextField::kSrr0), GuestThreadsTesting::kEntry) << "from OS::InitContext";
  // The top 0x80300007 rounds down to 0x80300000 and the frame takes the 8 bytes below it, at
  // 0x802FFFF8. The stack end is counted from the unrounded top instead: 0x80300007 - 0x1000 =
  // 0x802FF007.
  const uint32_t firstFrame = (kThreadStackTop & ~7u) - 8;
  EXPECT_EQ(Word(kThreadB + ContextField::kGpr + 4), firstFrame);
  EXPECT_EQ(Word(firstFrame), 0u);
  EXPECT_EQ(Word(firstFrame + 4), 0u);
  EXPECT_EQ(Word(kThreadB + ThreadField::kStackEnd), kThreadStackTop - kStackBytes);
  EXPECT_EQ(Word(kThreadStackTop - kStackBytes), 0xDEADBABEu);
  EXPECT_EQ(Word(kActiveThreadHead), kThreadB);
  EXPECT_EQ(Word(kActiveThreadTail), kThreadB);
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->savedContext.hid2, 0x10000000u);
  EXPECT_EQ(ReadyBitmap(), 0u) << "queued only by its resume";

  ctx_.hid2 = 0x12345678;
  EXPECT_EQ(Create(kThreadC, 0, 0), 1u);
  EXPECT_EQ(Word(kActiveThreadTail), kThreadC);
  EXPECT_EQ(Word(kThreadB + ThreadField::kActiveNext), kThreadC);
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadC)->savedContext.hid2, 0x12345678u);
}

TEST_F(CreateThread, VideoDecoderEntriesGetTheirQuantizersAndAHandlerEnablesFloatingPointExceptions) {
  SetWord(0x8070DB70, 0x80001234);  // the guest's floating-point exception handler
  // The record is expected to get 0xFC from this 0xFF: the enable bits 0xF8 and the NI bit 0x4,
  // without the two rounding bits 0x3.
  SetWord(0x806F0928, 0xFF);
  // Both register areas are 0x100 bytes, 32 slots of 8 bytes. They are filled with ones so that
  // the checks can find where the clearing stops: offset 0x7C is the last word of slot 15 and 0x80
  // the first word of slot 16.
  for (uint32_t offset = 0; offset < 0x100; offset += 4) SetWord(kThreadB + ContextField::kFpr + offset, 0xFFFFFFFF);
  for (uint32_t offset = 0; offset < 0x100; offset += 4) SetWord(kThreadB + ContextField::kPsf + offset, 0xFFFFFFFF);
  ctx_.r[3] = kThreadB;
  ctx_.r[4] = 0x80552A74;
  ctx_.r[5] = 0;
  ctx_.r[6] = kThreadStackTop;
  ctx_.r[7] = kStackBytes;
  ctx_.r[8] = 16;
  ctx_.r[9] = 0;
  OSCreateThread_HLE_8004e2c0(&ctx_);
  ASSERT_EQ(ctx_.r[3], 1u);
  // The quantizer registers are 4 bytes each, so offset 8 is GQR2 and offset 20 is GQR5.
  EXPECT_EQ(Word(kThreadB + ContextField::kGqr + 8), 0x00040004u);
  EXPECT_EQ(Word(kThreadB + ContextField::kGqr + 20), 0x00070007u);
  // 0x900 is the pair of floating-point exception mode bits in the machine state, 0x800 and 0x100.
  // Both have to be set.
  EXPECT_EQ(Word(kThreadB + ContextField::kSrr1) & 0x900, 0x900u);
  EXPECT_EQ(Half(kThreadB + ContextField::kContextState) & 0x1, 0x1);
  EXPECT_EQ(Word(kThreadB + ContextField::kFpscr), 0xFCu);
  EXPECT_EQ(Word(kThreadB + ContextField::kFpr + 0x7C), 0u);
  EXPECT_EQ(Word(kThreadB + ContextField::kFpr + 0x80), 0xFFFFFFFFu) << "only the first 16 slots";
  EXPECT_EQ(Word(kThreadB + ContextField::kPsf + 0x7C), 0u);
  EXPECT_EQ(Word(kThreadB + ContextField::kPsf + 0x80), 0xFFFFFFFFu);

  // The counter-case has no handler and an ordinary entry, which leaves the quantizer and FPSCR at
  // 0. r5 to r8 are not loaded again, so this call depends on the values still in them.
  SetWord(0x8070DB70, 0);
  ctx_.r[3] = kThreadC;
  ctx_.r[4] = GuestThreadsTesting::kEntry;
  ctx_.r[9] = 0;
  OSCreateThread_HLE_8004e2c0(&ctx_);
  EXPECT_EQ(Word(kThreadC + ContextField::kGqr + 8), 0u);
  EXPECT_EQ(Word(kThreadC + ContextField::kFpscr), 0u);
}

// The hang watchdog copies fiber records on its own host thread: the first copy it gets of a thread's new record
// already holds the thread's HID2. The window it would otherwise fall into is short, so the thread is created
// again and again, each time with another argument to tell its records apart.
TEST_F(CreateThread, AnotherHostThreadNeverSeesANewRecordWithoutItsHid2) {
  constexpr uint32_t kRounds = 4000;
  constexpr uint32_t kHid2 = 0x12345678;
  ctx_.hid2 = kHid2;
  // Hands rounds from one thread to the other: a nonzero value asks the watchdog to look for that
  // argument, and 0 says it has done so. Rounds therefore count from 1.
  std::atomic<uint32_t> awaitedArg{0};
  std::atomic<bool> done{false};
  std::atomic<uint32_t> seen{0};
  std::atomic<uint32_t> withoutHid2{0};
  std::thread watchdog([&] {
    while (!done.load()) {
      const uint32_t arg = awaitedArg.load();
      if (arg == 0) {
        std::this_thread::yield();
        continue;
      }
      const std::optional<Fiber::GuestFiber> record = GuestFiberManager::SnapshotFiber(kThreadB);
      // A missing record, or one left from the previous round, does not count and is read again.
      // The first copy with the awaited argument is judged at once, as a later one could hide a
      // HID2 that was filled in late.
      if (!record || record->arg != arg) continue;
      seen.fetch_add(1);
      if (record->savedContext.hid2 != kHid2) withoutHid2.fetch_add(1);
      // Ends the round, so that it is counted once and the creating thread may go on.
      awaitedArg = 0;
    }
  });
  for (uint32_t round = 1; round <= kRounds; ++round) {
    // Announced before the creation, so that the watchdog can already be polling while the record
    // is built.
    awaitedArg = round;
    if (Create(kThreadB, 16, 0, round) != 1) {
      // A fatal assertion would return from the test with the watchdog still joinable, and
      // destroying such a std::thread ends the process. Leaving the loop still reaches the join.
      ADD_FAILURE() << "round " << round << " created no thread";
      break;
    }
    // Creation appends the record to the active list, so it has to come off before the same
    // address is used again in the next round.
    RemoveThreadFromList(kThreadB);
    while (awaitedArg.load() != 0) std::this_thread::yield();
  }
  done = true;
  watchdog.join();
  // Shows that the watchdog judged a record in every round. Without this, a count of 0 bad records
  // could also mean that it saw none.
  EXPECT_EQ(seen.load(), kRounds);
  EXPECT_EQ(withoutHid2.load(), 0u);
}

// Adds a running thread A at priority 20. Lower numbers are more urgent, so a thread started at 8
// runs inside Start, while one at 25 stays ready until A sleeps or becomes less urgent.
class ThreadLifetime : public CreateThread {
 protected:
  void SetUp() override {
    CreateThread::SetUp();
    MakeRunning(kThreadA, 20);
  }
  // Creates a thread running `body` and resumes it; one more urgent than A runs at once.
  void Start(uint32_t thread, int32_t priority, uint32_t attributes, std::function<void(CpuContext*)> body,
             uint32_t entry = GuestThreadsTesting::kEntry) {
    // Stored before the resume, because a more urgent thread runs its body before OSResumeThread
    // returns.
    GuestThreadsTesting::g_entryBodies[thread] = std::move(body);
    ctx_.r[3] = thread;
    ctx_.r[4] = entry;
    ctx_.r[5] = thread;
    // Gives threads separate stacks: addresses that differ by 0x1000 in these bits get tops 0x4000
    // apart, well over the 0x1000 bytes a stack uses. With 0x2000 in those bits the top moves up
    // by 0x8000.
    ctx_.r[6] = kThreadStackTop + (thread & 0xF000) * 4;
    ctx_.r[7] = kStackBytes;
    ctx_.r[8] = static_cast<uint32_t>(priority);
    ctx_.r[9] = attributes;
    OSCreateThread_HLE_8004e2c0(&ctx_);
    ASSERT_EQ(ctx_.r[3], 1u);
    ctx_.r[3] = thread;
    OSResumeThread_HLE_8004e9f0(&ctx_);
  }
  // Returns 1 when the thread was joined and its exit value stored at valueAddress, 0 when the
  // join was refused.
  uint32_t Join(uint32_t thread, uint32_t valueAddress) {
    ctx_.r[3] = thread;
    ctx_.r[4] = valueAddress;
    OSJoinThread_HLE_8004e800(&ctx_);
    return ctx_.r[3];
  }
  void Detach(uint32_t thread) {
    ctx_.r[3] = thread;
    OSDetachThread_HLE_8004e950(&ctx_);
  }
  static void Exit(CpuContext* ctx, uint32_t value) {
    ctx->r[3] = value;
    OSExitThread_HLE_8004e530(ctx);
  }
  static bool OnActiveList(uint32_t thread) {
    for (uint32_t t = Word(kActiveThreadHead); t != 0; t = Word(t + ThreadField::kActiveNext)) {
      if (t == thread) return true;
    }
    return false;
  }
  static constexpr uint32_t kValue = 0x80140000;
};

TEST_F(ThreadLifetime, ExitOfAJoinableThreadLeavesItMoribundUntilTheJoin) {
  bool afterExit = false;
  // At priority 8, B preempts A, so Start returns only after B's exit has switched back. The body
  // captures a local by reference, which works because this frame stays alive meanwhile.
  Start(kThreadB, 8, 0, [&afterExit](CpuContext* ctx) {
    Exit(ctx, 0x77);
    afterExit = true;
  });
  EXPECT_FALSE(afterExit) << "the exit does not return";
  EXPECT_EQ(CurrentThread(), kThreadA);
  EXPECT_EQ(State(kThreadB), ThreadState::kMoribund);
  EXPECT_EQ(Word(kThreadB + ThreadField::kVal), 0x77u);
  EXPECT_TRUE(OnActiveList(kThreadB));
  EXPECT_TRUE(GuestFiberManager::IsTerminated(kThreadB));
  EXPECT_EQ(GuestThreadsTesting::g_unlockAllMutexThreads, std::vector<uint32_t>{kThreadB});

  // The thread has already ended, so this join has nothing to wait for: it collects the value kept
  // in the record, then frees the record and takes it off the active list.
  EXPECT_EQ(Join(kThreadB, kValue), 1u);
  EXPECT_EQ(Word(kValue), 0x77u);
  EXPECT_EQ(State(kThreadB), ThreadState::kFree);
  EXPECT_FALSE(OnActiveList(kThreadB));
}

TEST_F(ThreadLifetime, ANewFiberRunsWithTheQuantizersAndFloatingPointModeItWasCreatedWith) {
  SetWord(0x8070DB70, 0x80001234);  // the guest's floating-point exception handler
  SetWord(0x806F0928, 0xFF);
  CpuContext seen{};
  bool nonIeee = false;
  Start(
      kThreadB, 8, 0,
      [&](CpuContext* ctx) {
        // Copied inside the body, since the registers and the host's floating-point mode have to
        // be sampled while the thread itself is running.
        seen = *ctx;
        nonIeee = QzrHostNiActive();
      },
      GuestThreadsTesting::kVideoDecoderEntry);
  EXPECT_EQ(seen.gqr[2], 0x00040004u);
  EXPECT_EQ(seen.gqr[3], 0x00050005u);
  EXPECT_EQ(seen.gqr[4], 0x00060006u);
  EXPECT_EQ(seen.gqr[5], 0x00070007u);
  EXPECT_EQ(seen.fpscr, 0xFCu) << "the guest's enable bits with NI";
  EXPECT_TRUE(nonIeee) << "the host runs the thread in non-IEEE mode";
}

TEST_F(ThreadLifetime, JoiningALiveThreadSleepsUntilItEnds) {
  bool ran = false;
  Start(kThreadB, 25, 0, [&ran](CpuContext*) { ran = true; });
  EXPECT_FALSE(ran) << "less urgent than A";
  // A value other than the expected 0, so that the check below proves the join wrote there.
  SetWord(kValue, 0xFFFF);
  // A goes to sleep in the join, which lets B run at 25. B's end wakes A, and only then does the
  // call return.
  EXPECT_EQ(Join(kThreadB, kValue), 1u);
  EXPECT_TRUE(ran);
  EXPECT_EQ(Word(kValue), 0u) << "a thread that returns from its entry ends with 0";
  EXPECT_EQ(State(kThreadB), ThreadState::kFree);
  EXPECT_EQ(CurrentThread(), kThreadA);
}

TEST_F(ThreadLifetime, JoinFailsWithoutSleepingForDetachedOrAlreadyJoinedThreads) {
  Start(kThreadB, 25, 1, [](CpuContext*) {});
  EXPECT_EQ(Join(kThreadB, kValue), 0u);
  Start(kThreadC, 25, 0, [](CpuContext*) {});
  // Any thread in the join queue makes a second join fail, so setting the head is enough; D does
  // not have to sleep there.
  SetWord(kThreadC + ThreadField::kJoinHead, kThreadD);  // another thread waits already
  EXPECT_EQ(Join(kThreadC, kValue), 0u);
  EXPECT_EQ(State(kThreadB), ThreadState::kReady) << "neither ran";
  EXPECT_EQ(State(kThreadC), ThreadState::kReady);
}

TEST_F(ThreadLifetime, DetachFreesAMoribundThreadAtOnceAndALiveOneWhenItEnds) {
  Start(kThreadB, 8, 0, [](CpuContext* ctx) { Exit(ctx, 1); });
  ASSERT_EQ(State(kThreadB), ThreadState::kMoribund);
  Detach(kThreadB);
  EXPECT_EQ(State(kThreadB), ThreadState::kFree);
  EXPECT_FALSE(OnActiveList(kThreadB));
  // Detaching an ended thread also releases its host fiber, although the manager still has a
  // record for the address.
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->hostFiber, nullptr);

  Start(kThreadC, 25, 0, [](CpuContext* ctx) { Exit(ctx, 2); });
  Detach(kThreadC);
  EXPECT_EQ(State(kThreadC), ThreadState::kReady) << "only the bit";
  EXPECT_EQ(Half(kThreadC + ThreadField::kAttr), kThreadAttrDetached);
  // With A at 30, C at 25 is the more urgent one. Select switches to it and comes back here once C
  // has exited; being detached by then, C is freed without passing through a join.
  SetPriority(kThreadA, 30);  // let C run
  Select(&ctx_);
  EXPECT_EQ(State(kThreadC), ThreadState::kFree);
  EXPECT_FALSE(OnActiveList(kThreadC));
}

TEST_F(ThreadLifetime, CancelTakesAThreadOutOfSchedulingByItsState) {
  // The three threads cover three places to be cancelled from: B is ready in a run queue, C waits
  // in a wait queue, and D is ready but suspended and so in no queue.
  Start(kThreadB, 25, 0, [](CpuContext*) {});
  MakeThread(kThreadC, ThreadState::kWaiting, 9);
  InsertThreadIntoQueueByPriority(kWaitQueue, kThreadC, 9);
  MakeThread(kThreadD, ThreadState::kReady, 11);
  SetSuspend(kThreadD, 1);
  SetWord(kThreadD + ThreadField::kQueue, 0x80150000);  // a stale word of a suspended thread: left alone

  for (const uint32_t thread : {kThreadB, kThreadC, kThreadD}) {
    ctx_.r[3] = thread;
    OSCancelThread_HLE_8004e620(&ctx_);
    EXPECT_EQ(State(thread), ThreadState::kMoribund);
  }
  // B was alone in run queue 25, so taking it out must clear the ready bit too. A bit left behind
  // would point the scheduler at an empty queue.
  EXPECT_EQ(QueueHead(RunQueueAddress(25)), 0u);
  EXPECT_EQ(ReadyBitmap(), 0u);
  EXPECT_EQ(QueueHead(kWaitQueue), 0u);
  EXPECT_EQ(Queue(kThreadC), 0u);
  EXPECT_EQ(Queue(kThreadD), 0x80150000u);
  EXPECT_EQ(Word(kThreadB + ThreadField::kVal), 0xFFFFFFFFu) << "a cancel leaves the exit value";
  EXPECT_EQ(GuestThreadsTesting::g_unlockAllMutexThreads, (std::vector<uint32_t>{kThreadB, kThreadC, kThreadD}));

  ctx_.r[3] = kThreadB;  // already moribund: nothing
  OSCancelThread_HLE_8004e620(&ctx_);
  // The count stays at 3, which shows that the second cancel stopped before it reached the
  // mutexes.
  EXPECT_EQ(GuestThreadsTesting::g_unlockAllMutexThreads.size(), 3u);
}

TEST_F(ThreadLifetime, CancellingItselfDoesNotReturn) {
  bool afterCancel = false;
  // Attribute 1 creates B detached, so its own cancel ends in the free state; a joinable thread
  // would stay moribund.
  Start(kThreadB, 8, 1, [&afterCancel](CpuContext* ctx) {
    ctx->r[3] = GuestOsTest::kThreadB;
    OSCancelThread_HLE_8004e620(ctx);
    afterCancel = true;
  });
  EXPECT_FALSE(afterCancel);
  EXPECT_EQ(State(kThreadB), ThreadState::kFree) << "detached";
  EXPECT_FALSE(OnActiveList(kThreadB));
  EXPECT_EQ(CurrentThread(), kThreadA);
}
}  // namespace
