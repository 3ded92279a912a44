// Mutexes: recursive locking, priority inheritance along owner chains, and a contended lock between two fibers.
#include "hle/os/mutexes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "guest_threads_fixture.h"
#include "hle/os/thread_priority.h"

namespace {
using namespace GuestOs;
using namespace OsHleInternal;

constexpr uint32_t kM1 = 0x80120000;
constexpr uint32_t kM2 = 0x80120100;

class Mutexes : public GuestThreadsTest {
 protected:
  void Lock(uint32_t mutex) {
    ctx_.r[3] = mutex;
    OSLockMutex_HLE_8004c1d0(&ctx_);
  }
  void Unlock(uint32_t mutex) {
    ctx_.r[3] = mutex;
    OSUnlockMutex_HLE_8004c2b0(&ctx_);
  }
  // The thread owns the mutex once, last on its owned list.
  static void Own(uint32_t thread, uint32_t mutex) {
    const uint32_t tail = Word(thread + ThreadField::kMutexTail);
    SetWord(tail != 0 ? tail + MutexField::kOwnedNext : thread + ThreadField::kMutexHead, mutex);
    SetWord(mutex + MutexField::kOwnedPrev, tail);
    SetWord(thread + ThreadField::kMutexTail, mutex);
    SetWord(mutex + MutexField::kOwner, thread);
    SetSignedWord(mutex + MutexField::kCount, 1);
  }
  // The thread waits on the mutex, in priority order.
  static void WaitOn(uint32_t thread, uint32_t mutex, int32_t priority) {
    MakeThread(thread, ThreadState::kWaiting, priority);
    SetWord(thread + ThreadField::kMutex, mutex);
    InsertThreadIntoQueueByPriority(mutex, thread, priority);
  }
};

TEST_F(Mutexes, OwnerRelocksAndReleasesAfterAsManyUnlocks) {
  MakeRunning(kThreadA, 20);
  Lock(kM1);
  EXPECT_EQ(Word(kM1 + MutexField::kOwner), kThreadA);
  EXPECT_EQ(SignedWord(kM1 + MutexField::kCount), 1);
  Lock(kM2);
  EXPECT_EQ(Word(kThreadA + ThreadField::kMutexHead), kM1);
  EXPECT_EQ(Word(kThreadA + ThreadField::kMutexTail), kM2) << "the last taken is last on the owned list";
  Lock(kM1);
  EXPECT_EQ(SignedWord(kM1 + MutexField::kCount), 2);
  Unlock(kM1);
  EXPECT_EQ(Word(kM1 + MutexField::kOwner), kThreadA);
  Unlock(kM1);
  EXPECT_EQ(Word(kM1 + MutexField::kOwner), 0u);
  EXPECT_EQ(SignedWord(kM1 + MutexField::kCount), 0);
  EXPECT_EQ(Word(kThreadA + ThreadField::kMutexHead), kM2);

  MakeRunning(kThreadB, 10);
  Unlock(kM2);  // not B's
  EXPECT_EQ(Word(kM2 + MutexField::kOwner), kThreadA);
  EXPECT_EQ(SignedWord(kM2 + MutexField::kCount), 1);
}

TEST_F(Mutexes, PriorityInheritanceAlongOwnerChains) {
  struct Case {
    const char* name;
    int32_t ownerA;       // A owns M1 (waited on by B) and waits on M2, owned by D
    int32_t waiterB;
    bool ownerASuspended;
    int32_t ownerD;
    int32_t promotedA;
    int32_t promotedD;
  };
  const Case cases[] = {
      {"chain", 20, 5, false, 25, 5, 5},
      {"suspended owner stops the chain", 20, 5, true, 25, 20, 20},
      {"owner already more urgent", 3, 5, false, 25, 3, 3},
      {"end of chain already more urgent", 20, 5, false, 2, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const int32_t startD = std::min(c.ownerD, c.ownerA);  // D already inherits A's priority
    MakeThread(kThreadD, ThreadState::kReady, c.ownerD);
    SetPriority(kThreadD, startD);
    LinkThreadOnRunQueue(kThreadD, static_cast<uint32_t>(startD));
    Own(kThreadD, kM2);
    WaitOn(kThreadA, kM2, c.ownerA);
    SetSuspend(kThreadA, c.ownerASuspended ? 1 : 0);
    Own(kThreadA, kM1);
    WaitOn(kThreadB, kM1, c.waiterB);

    PropagateMutexOwnerPriority(kM1);
    EXPECT_EQ(Priority(kThreadA), c.promotedA);
    EXPECT_EQ(Priority(kThreadD), c.promotedD);
    EXPECT_EQ(Queue(kThreadD), RunQueueAddress(static_cast<uint32_t>(c.promotedD))) << "re-sorted as it stands";
    EXPECT_EQ(SignedWord(kThreadA + ThreadField::kBase), c.ownerA) << "the base priority stays";

    // B stops waiting: the chain falls back to what it is still entitled to.
    RemoveThreadFromQueue(kThreadB);
    PropagateMutexOwnerPriority(kM1);
    EXPECT_EQ(Priority(kThreadA), c.ownerA);
    EXPECT_EQ(Priority(kThreadD), startD);
  }
}

TEST_F(Mutexes, EffectivePriorityIsTheMostUrgentFirstWaiterOfTheOwnedMutexes) {
  MakeRunning(kThreadA, 30);
  Own(kThreadA, kM1);
  Own(kThreadA, kM2);
  WaitOn(kThreadB, kM1, 8);
  WaitOn(kThreadC, kM2, 12);
  EXPECT_EQ(ComputeThreadEffectivePriority(kThreadA), 8);
  SetPriority(kThreadA, 8);
  SetSignedWord(kM1 + MutexField::kHead, 0);  // keep B from being woken: only the priority fall-back counts here
  SetSignedWord(kM1 + MutexField::kTail, 0);
  Unlock(kM1);
  EXPECT_EQ(Priority(kThreadA), 12);
}

TEST_F(Mutexes, ContendedLockLendsTheOwnerTheWaitersPriorityUntilTheUnlock) {
  MakeRunning(kThreadA, 20);
  Lock(kM1);
  uint32_t ownerWhenBLocked = 0;
  int32_t priorityOfAWhileBLocked = -1;
  MakeFiberThread(kThreadB, [&](CpuContext* ctx) {
    ctx->r[3] = kM1;
    OSLockMutex_HLE_8004c1d0(ctx);
    ownerWhenBLocked = Word(kM1 + MutexField::kOwner);
    priorityOfAWhileBLocked = Priority(kThreadA);
    ctx->r[3] = kM1;
    OSUnlockMutex_HLE_8004c2b0(ctx);
  });
  MakeReady(kThreadB, 5);
  Select(&ctx_);  // B runs, blocks on M1 and A runs again at B's priority
  EXPECT_EQ(CurrentThread(), kThreadA);
  EXPECT_EQ(Priority(kThreadA), 5);
  EXPECT_EQ(Word(kM1 + MutexField::kHead), kThreadB);
  EXPECT_EQ(Word(kThreadB + ThreadField::kMutex), kM1);

  Unlock(kM1);  // A falls back to 20, B is woken, runs at once and takes M1
  EXPECT_EQ(ownerWhenBLocked, kThreadB);
  EXPECT_EQ(priorityOfAWhileBLocked, 20);
  EXPECT_EQ(CurrentThread(), kThreadA);
  EXPECT_EQ(Priority(kThreadA), 20);
  EXPECT_EQ(Word(kM1 + MutexField::kOwner), 0u);
  EXPECT_EQ(Word(kThreadB + ThreadField::kMutex), 0u);
}

TEST_F(Mutexes, NullMutexOrNoCurrentThreadDoesNothing) {
  Lock(0);
  Lock(kM1);  // no current thread
  EXPECT_EQ(Word(kM1 + MutexField::kOwner), 0u);
  ctx_.r[3] = 0x7F000000;  // unmapped
  MakeRunning(kThreadA, 20);
  testing::internal::CaptureStderr();
  OSLockMutex_HLE_8004c1d0(&ctx_);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[os] OSLockMutex: memory error at 0x7f000008"),
            std::string::npos);
  EXPECT_TRUE(OS_HLE_InterruptsEnabled());
}
}  // namespace
