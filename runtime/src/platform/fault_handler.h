// Turning host access faults inside one address range into ordinary calls on the faulting thread.
#pragma once

#include <cstdint>

namespace platform {
// Runs in the faulting thread's ordinary context at the faulting instruction, after the signal
// handler has returned, so it may lock, allocate and print. It must not throw. True retries the
// access; false hands the fault to the handler that was installed before.
using FaultCallback = bool (*)(uintptr_t hostAddr, bool write);

// Watches host faults in [begin, end). `resumeProbe` is an address outside that range that always
// faults; it is used to return to the interrupted code. Installs once per process and gives the
// calling thread an alternate signal stack.
bool InstallFaultHandler(uintptr_t begin, uintptr_t end, uintptr_t resumeProbe, FaultCallback callback,
                         int* error);
// Gives the calling thread an alternate signal stack unless it has one.
bool EnsureAlternateSignalStack(int* error);
}  // namespace platform
