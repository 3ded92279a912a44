// Priority inheritance along chains of mutex owners.
#include "hle/os/thread_priority.h"

#include "hle/os/os_records.h"
#include "hle/os/thread_queues.h"

namespace OsHleInternal {
using namespace GuestOs;

// Lower numbers are more urgent. With base 16 and two owned mutexes whose first waiters have
// priorities 20 and 8, the result is 8. One waiter per mutex is enough because wait queues are
// sorted by priority.
int32_t ComputeThreadEffectivePriority(uint32_t thread) {
  int32_t priority = SignedWord(thread + ThreadField::kBase);
  for (uint32_t mutex = Word(thread + ThreadField::kMutexHead); mutex != 0;
       mutex = Word(mutex + MutexField::kOwnedNext)) {
    const uint32_t waiter = Word(mutex + MutexField::kHead);
    if (waiter != 0 && Priority(waiter) < priority) priority = Priority(waiter);
  }
  return priority;
}

uint32_t SetThreadEffectivePriority(uint32_t thread, int32_t priority) {
  switch (State(thread)) {
    case ThreadState::kReady:
      // The thread must leave its queue before its priority changes, since its place there, and
      // for a ready thread the queue itself, depends on the old value.
      RemoveThreadFromQueue(thread);
      SetPriority(thread, priority);
      InsertThreadIntoQueueByPriority(RunQueueAddress(ClampRunPriority(priority)), thread, priority);
      SetRescheduleHint(1);
      return 0;
    case ThreadState::kRunning:
      SetRescheduleHint(1);
      SetPriority(thread, priority);
      return 0;
    case ThreadState::kWaiting: {
      const uint32_t queue = Queue(thread);
      RemoveThreadFromQueue(thread);
      SetPriority(thread, priority);
      if (queue != 0) InsertThreadIntoQueueByPriority(queue, thread, priority);
      const uint32_t mutex = Word(thread + ThreadField::kMutex);
      return mutex != 0 ? Word(mutex + MutexField::kOwner) : 0;
    }
    default:
      return 0;
  }
}

void PropagateMutexOwnerPriority(uint32_t mutex) {
  if (mutex == 0) return;
  for (uint32_t thread = Word(mutex + MutexField::kOwner); thread != 0;) {
    // A suspended owner is left alone, because OSResumeThread computes its effective priority when
    // the count reaches 0.
    if (Suspend(thread) > 0) return;
    const int32_t priority = ComputeThreadEffectivePriority(thread);
    // An unchanged priority cannot affect the owners further up, so the walk ends here.
    if (priority == Priority(thread)) return;
    thread = SetThreadEffectivePriority(thread, priority);
  }
}
}  // namespace OsHleInternal
