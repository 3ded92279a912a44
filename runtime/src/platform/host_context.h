// Host fibers for guest threads: the scheduler fiber made from the game's thread and one fiber per guest thread.
// All switching is cooperative and happens on that one host thread.
#pragma once

#include <cstdint>

namespace HostContext {
struct Fiber;  // opaque; null means no fiber

// Makes the calling thread a fiber, or finds the fiber it already is. Stores the handle in `fiber` and returns
// whether it is not null.
bool InitializeScheduler(Fiber** fiber);
// Turns the thread back into a plain thread when InitializeScheduler converted it.
void ShutdownScheduler(Fiber* fiber);
// A fiber that runs entry(argument) on its own stack (plus an inaccessible guard page) at its first Switch;
// null on failure. The entry must never return: it switches away for the last time instead.
// Each fiber keeps its own MXCSR: a mode set on one side of a switch is not seen on the other, so the side that
// resumes applies the floating-point mode it needs.
Fiber* Create(uint64_t stackBytes, void (*entry)(void*), void* argument);
// Frees a fiber that is not running; null is ignored. A fiber never destroys itself.
void Destroy(Fiber* fiber);
bool IsCurrent(const Fiber* fiber);
// The fiber running on the calling thread; null on a thread that is not a fiber.
Fiber* Current();
// Suspends the current fiber and runs `fiber`; returns when some fiber switches back, with the MXCSR this fiber
// resumed with (its own, as it left it), so the caller need not read it again. Without a switch (a null fiber or
// the current one) it returns the MXCSR as it is.
uint32_t Switch(Fiber* fiber);

inline constexpr uint64_t kGuestFiberStackBytes = 1024 * 1024;
}  // namespace HostContext
