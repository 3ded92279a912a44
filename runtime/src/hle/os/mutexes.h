// Recursive guest mutexes with priority inheritance, on the guest's own OSMutex records.
#pragma once

struct CpuContext;

extern "C" {
// r3 = mutex. Takes it, or blocks on its wait queue while the owner chain inherits the caller's priority.
void OSLockMutex_HLE_8004c1d0(CpuContext* ctx);
// r3 = mutex. The owner's last unlock frees it, drops inherited priority and wakes every waiter.
void OSUnlockMutex_HLE_8004c2b0(CpuContext* ctx);
}
