// Run-queue and wait-queue links, one guest field at a time.
#include "hle/os/thread_queues.h"

#include "hle/os/os_records.h"

namespace OsHleInternal {
using namespace GuestOs;

// A missing neighbour means the node is at that end, so the list's own head or tail word is
// updated in its place. Removing the only node writes 0 to both.
void UnlinkGuestListNode(uint32_t node, uint32_t nextOffset, uint32_t prevOffset, uint32_t headAddress,
                         uint32_t tailAddress) {
  const uint32_t next = Word(node + nextOffset);
  const uint32_t prev = Word(node + prevOffset);
  if (next != 0) {
    SetWord(next + prevOffset, prev);
  } else {
    SetWord(tailAddress, prev);
  }
  if (prev != 0) {
    SetWord(prev + nextOffset, next);
  } else {
    SetWord(headAddress, next);
  }
  SetWord(node + nextOffset, 0);
  SetWord(node + prevOffset, 0);
}

void UpdatePendingMaskForQueue(uint32_t queue) {
  uint32_t priority = 0;
  // The bit goes only when the queue is empty, as other threads of that priority may still be
  // ready.
  if (IsRunQueue(queue, &priority) && QueueHead(queue) == 0) SetReadyBitmap(ReadyBitmap() & ~ReadyBit(priority));
}

void RemoveThreadFromQueue(uint32_t thread) {
  const uint32_t queue = Queue(thread);
  if (queue == 0) return;
  // The unlink must come before the mask update, which tests whether the head has become 0.
  UnlinkGuestListNode(thread, ThreadField::kNext, ThreadField::kPrev, queue + kQueueHead, queue + kQueueTail);
  SetQueue(thread, 0);
  UpdatePendingMaskForQueue(queue);
}

void InsertThreadIntoQueueByPriority(uint32_t queue, uint32_t thread, int32_t priority) {
  SetQueue(thread, queue);
  // The walk stops at the first thread with a strictly larger number, so equals keep their order
  // of arrival. Inserting 8 into 4, 8, 8, 12 puts it just before 12; if no larger number exists,
  // it goes to the tail.
  uint32_t k = QueueHead(queue);
  while (k != 0 && Priority(k) <= priority) k = Next(k);
  if (k != 0) {
    SetNext(thread, k);
    const uint32_t prev = Prev(k);
    SetPrev(k, thread);
    SetPrev(thread, prev);
    if (prev != 0) {
      SetNext(prev, thread);
    } else {
      SetWord(queue + kQueueHead, thread);
    }
  } else {
    const uint32_t tail = QueueTail(queue);
    if (tail != 0) {
      SetNext(tail, thread);
    } else {
      SetWord(queue + kQueueHead, thread);
    }
    SetPrev(thread, tail);
    SetNext(thread, 0);
    SetWord(queue + kQueueTail, thread);
  }
  uint32_t runPriority = 0;
  // Keeps the bitmap in step with the run queues; wait queues have no bit.
  if (IsRunQueue(queue, &runPriority)) SetReadyBitmap(ReadyBitmap() | ReadyBit(runPriority));
}

void RemoveThreadFromList(uint32_t thread) {
  // The active list has its own pair of links, so a thread can be on it and on a run or wait queue
  // at the same time.
  UnlinkGuestListNode(thread, ThreadField::kActiveNext, ThreadField::kActivePrev, kActiveThreadHead,
                      kActiveThreadTail);
}

void AppendThreadToList(uint32_t thread) {
  const uint32_t tail = Word(kActiveThreadTail);
  if (tail != 0) {
    // On an empty list the thread becomes the head as well as the tail.
    SetWord(tail + ThreadField::kActiveNext, thread);
  } else {
    SetWord(kActiveThreadHead, thread);
  }
  SetWord(thread + ThreadField::kActivePrev, tail);
  SetWord(thread + ThreadField::kActiveNext, 0);
  SetWord(kActiveThreadTail, thread);
}
}  // namespace OsHleInternal
