// Effective thread priority with mutex priority inheritance (stand-in: guest mutexes are not replaced yet).
#pragma once

#include <cstdint>

namespace OsHleInternal {
// The thread's priority including what it inherits from waiters on its mutexes.
int32_t ComputeThreadEffectivePriority(uint32_t thread);
// Recomputes the priority of the mutex's owner after a waiter changed; 0 does nothing.
void PropagateMutexOwnerPriority(uint32_t mutex);
}  // namespace OsHleInternal
