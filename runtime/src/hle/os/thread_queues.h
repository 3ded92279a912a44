// The queue operations the thread replacements share, on the guest's own OSThreadQueue records; the scheduler's
// own steps are inline. All may throw Memory::AccessViolation.
#pragma once

#include <cstdint>

#include "hle/os/os_records.h"

namespace OsHleInternal {
// Unlinks the thread from the queue its `queue` word names, clears that word and a run queue's bit once empty.
void RemoveThreadFromQueue(uint32_t thread);
// Links the thread behind every thread of priority <= p; a run queue also gets its ready bit (not the hint).
void InsertThreadIntoQueueByPriority(uint32_t queue, uint32_t thread, int32_t priority);
// Clears the ready bit of a run queue whose head is 0; nothing for a wait queue.
void UpdatePendingMaskForQueue(uint32_t queue);
// Unlinks a node from a guest doubly linked list with links at the given offsets and clears its links.
void UnlinkGuestListNode(uint32_t node, uint32_t nextOffset, uint32_t prevOffset, uint32_t headAddress,
                         uint32_t tailAddress);
// Unlinks a thread from the active-thread list.
void RemoveThreadFromList(uint32_t thread);
// Appends a thread to the active-thread list.
void AppendThreadToList(uint32_t thread);

// Appends the thread at the tail of run queue p and names that queue in it; leaves the ready bitmap alone.
inline void LinkThreadOnRunQueue(const GuestOs::PlainRecord& linked, uint32_t priority) {
  using namespace GuestOs;
  const uint32_t thread = linked.Address();
  const uint32_t queue = RunQueueAddress(priority);
  const PlainRecord runQueue = QueueRecord(queue);
  const uint32_t tail = runQueue.Word(kQueueTail);
  if (tail != 0) {
    SetNext(tail, thread);
    linked.SetWord(ThreadField::kPrev, tail);
  } else {
    runQueue.SetWord(kQueueHead, thread);
    linked.SetWord(ThreadField::kPrev, 0);
  }
  linked.SetWord(ThreadField::kNext, 0);
  runQueue.SetWord(kQueueTail, thread);
  linked.SetWord(ThreadField::kQueue, queue);
}
inline void LinkThreadOnRunQueue(uint32_t thread, uint32_t priority) {
  LinkThreadOnRunQueue(GuestOs::ThreadRecord(thread), priority);
}

// Sets ready bit p and the reschedule hint.
inline void MarkRunQueuePending(uint32_t priority) {
  using namespace GuestOs;
  const PlainRecord scheduler = SchedulerGlobals();
  scheduler.SetWord(kSchedulerReadyBitmap, scheduler.Word(kSchedulerReadyBitmap) | ReadyBit(priority));
  scheduler.SetWord(kSchedulerHint, 1);
}

// Takes `head` (the queue's head) off the front and returns the new head; leaves head's own links as they were.
inline uint32_t PopThreadQueueHead(uint32_t queue, uint32_t head) {
  using namespace GuestOs;
  const PlainRecord list = QueueRecord(queue);
  const uint32_t next = Next(head);
  if (next != 0) {
    SetPrev(next, 0);
    list.SetWord(kQueueHead, next);
  } else {
    list.SetWord(kQueueTail, 0);
    list.SetWord(kQueueHead, 0);
  }
  return next;
}
}  // namespace OsHleInternal
