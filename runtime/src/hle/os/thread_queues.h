// The queue operations the thread replacements share, on the guest's own OSThreadQueue records.
// All may throw Memory::AccessViolation.
#pragma once

#include <cstdint>

namespace OsHleInternal {
// Appends the thread at the tail of run queue p and names that queue in it; leaves the ready bitmap alone.
void LinkThreadOnRunQueue(uint32_t thread, uint32_t priority);
// Sets ready bit p and the reschedule hint.
void MarkRunQueuePending(uint32_t priority);
// Takes `head` (the queue's head) off the front and returns the new head; leaves head's own links as they were.
uint32_t PopThreadQueueHead(uint32_t queue, uint32_t head);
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
}  // namespace OsHleInternal
