// The guest's time queries: OSGetTime, __OSGetSystemTime and the system time the alarms compare against.
#pragma once

#include <cstdint>

struct CpuContext;

namespace OsHleInternal {
// Time base plus the guest's 64-bit system-time offset; may throw Memory::AccessViolation.
uint64_t ReadSystemTime();
}  // namespace OsHleInternal

extern "C" {
// r3 = upper, r4 = lower half of the time base; a null context does nothing.
void OS__GetTime_HLE(CpuContext* ctx);
// The system time: high word in r3 (also the result) and low word in r4 of the current context.
uint32_t OS____GetSystemTime_8004f260(uint32_t r3, uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7, uint32_t r8);
}
