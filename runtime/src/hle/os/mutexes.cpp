// OS::LockMutex and OS::UnlockMutex.
#include "hle/os/mutexes.h"

#include "cpu/cpu_context.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/os_records.h"
#include "hle/os/sleep_wakeup.h"
#include "hle/os/thread_priority.h"
#include "hle/os/thread_queues.h"

namespace {
using namespace GuestOs;

// Lets guest threads take and release mutexes recursively, with owner, count and links kept in
// guest memory. An owned mutex also sits on its owner's list, joined at the first lock and left at
// the last unlock. Both entry points act for the current thread inside the interrupts-disabled
// block, and a blocked locker sleeps and retries until it finds the mutex free.
void AppendToOwnedList(uint32_t thread, uint32_t mutex) {
  const uint32_t tail = Word(thread + ThreadField::kMutexTail);
  if (tail != 0) {
    SetWord(tail + MutexField::kOwnedNext, mutex);
  } else {
    SetWord(thread + ThreadField::kMutexHead, mutex);
  }
  SetWord(mutex + MutexField::kOwnedPrev, tail);
  SetWord(mutex + MutexField::kOwnedNext, 0);
  SetWord(thread + ThreadField::kMutexTail, mutex);
}

// Every owner up the chain that is less urgent than p and not suspended inherits p.
void PromoteOwnerChain(uint32_t owner, int32_t priority) {
  // A larger number is less urgent: a waiter at 10 lifts an owner at 20 to 10, then the walk goes
  // on with the thread the call returns. It stops at the first owner that is suspended or already
  // at 10 or below, even if others follow.
  while (owner != 0 && Suspend(owner) <= 0 && Priority(owner) > priority) {
    owner = OsHleInternal::SetThreadEffectivePriority(owner, priority);
  }
}

void LockAs(uint32_t thread, uint32_t mutex, CpuContext* ctx) {
  for (;;) {
    const uint32_t owner = Word(mutex + MutexField::kOwner);
    if (owner == 0) {
      SetWord(mutex + MutexField::kOwner, thread);
      // The count is raised rather than set, so a mutex without an owner must hold 0 here.
      SetSignedWord(mutex + MutexField::kCount, SignedWord(mutex + MutexField::kCount) + 1);
      AppendToOwnedList(thread, mutex);
      return;
    }
    if (owner == thread) {
      SetSignedWord(mutex + MutexField::kCount, SignedWord(mutex + MutexField::kCount) + 1);
      return;
    }
    SetWord(thread + ThreadField::kMutex, mutex);
    PromoteOwnerChain(owner, Priority(thread));
    // The wait queue's head and tail are the mutex's first two words, so the mutex address serves
    // as the queue address.
    ctx->r[3] = mutex;
    OSSleepThread_HLE_8004ee20(ctx);
    SetWord(thread + ThreadField::kMutex, 0);  // a more urgent waiter may have taken it first: test again
  }
}

void UnlockAs(uint32_t thread, uint32_t mutex, CpuContext* ctx) {
  if (Word(mutex + MutexField::kOwner) != thread) return;
  const int32_t count = SignedWord(mutex + MutexField::kCount) - 1;
  SetSignedWord(mutex + MutexField::kCount, count);
  if (count != 0) return;
  OsHleInternal::UnlinkGuestListNode(mutex, MutexField::kOwnedNext, MutexField::kOwnedPrev,
                                     thread + ThreadField::kMutexHead, thread + ThreadField::kMutexTail);
  // Cleared before the wake-up so that a woken locker finds no owner when it tests again.
  SetWord(mutex + MutexField::kOwner, 0);
  // Only a boosted thread is recomputed, such as one at 10 with a base of 16. This follows the
  // unlink, so the mutex being freed is no longer on its list.
  if (Priority(thread) < SignedWord(thread + ThreadField::kBase)) {
    SetPriority(thread, OsHleInternal::ComputeThreadEffectivePriority(thread));
  }
  ctx->r[3] = mutex;
  WakeupThreadQueue(ctx, true);
}

template <typename Body>
void WithMutexOfCurrentThread(CpuContext* ctx, const char* name, Body body) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const uint32_t mutex = ctx->r[3];
  if (mutex == 0) return;
  WithInterruptsDisabled(name, [&] {
    const uint32_t thread = CurrentThread();
    if (thread != 0) body(thread, mutex, ctx);
  });
}
}  // namespace

extern "C" {
void OSLockMutex_HLE_8004c1d0(CpuContext* ctx) { WithMutexOfCurrentThread(ctx, "OSLockMutex", &LockAs); }
void OSUnlockMutex_HLE_8004c2b0(CpuContext* ctx) { WithMutexOfCurrentThread(ctx, "OSUnlockMutex", &UnlockAs); }
}
