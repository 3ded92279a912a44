// Effective thread priority with mutex priority inheritance: a thread is never less urgent than the most urgent
// thread waiting on a mutex it owns. All may throw Memory::AccessViolation.
#pragma once

#include <cstdint>

namespace OsHleInternal {
// The thread's base priority, raised to the priority of the first waiter of each mutex it owns.
int32_t ComputeThreadEffectivePriority(uint32_t thread);
// Gives the thread priority p where it stands (run queue, running, wait queue); returns the owner of the mutex a
// waiting thread is blocked on, the next link of the chain, or 0.
uint32_t SetThreadEffectivePriority(uint32_t thread, int32_t priority);
// Recomputes the priority of the mutex's owner and on up the chain after a waiter changed; 0 does nothing.
void PropagateMutexOwnerPriority(uint32_t mutex);
}  // namespace OsHleInternal
