// Faults of the host process (access violations, illegal instructions, division traps, breakpoints): one
// handler for the process, guarded calls that a fault returns from, and the fatal report in ordinary context.
#pragma once

#include <cstdint>

namespace platform {
// Exception codes in the Windows numbering, so reports read the same on every host.
inline constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
inline constexpr uint32_t kExceptionIllegalInstruction = 0xC000001D;
inline constexpr uint32_t kExceptionFloatDivideByZero = 0xC000008E;
inline constexpr uint32_t kExceptionFloatInexact = 0xC000008F;
inline constexpr uint32_t kExceptionFloatInvalid = 0xC0000090;
inline constexpr uint32_t kExceptionFloatOverflow = 0xC0000091;
inline constexpr uint32_t kExceptionFloatUnderflow = 0xC0000093;
inline constexpr uint32_t kExceptionIntegerDivideByZero = 0xC0000094;
inline constexpr uint32_t kExceptionIntegerOverflow = 0xC0000095;
inline constexpr uint32_t kExceptionPrivilegedInstruction = 0xC0000096;
inline constexpr uint32_t kExceptionBreakpoint = 0x80000003;

struct HostFault {
  uint32_t code;
  uint64_t instructionAddress;
  uint64_t stackPointer;
  bool hasAccess;        // an access violation that carries its direction and address
  uint32_t accessType;   // 0 read, 1 write, 8 execute
  uint64_t accessedAddress;
};

enum class FaultAction { Report, PassOn, Resume };
struct FaultDecision {
  FaultAction action;
  void* resumePoint;  // for Resume: the point a CallGuarded stored in its slot
};

// Decides inside the signal handler. Signal-safe: reads atomics and per-thread slots only.
using FaultFilter = FaultDecision (*)(const HostFault& fault);
// Reports a fault on the faulting thread in ordinary context, after the handler has returned. Must not return.
using FaultReporter = void (*)(const HostFault& fault);

// Installs the handler for every host fault signal on an alternate stack. Install it before the guest-memory
// fault handler, which then sees faults first and passes on those outside guest memory. PassOn hands a fault to
// the handler installed before this one (or the default action).
bool InstallHostExceptionHandlers(FaultFilter filter, FaultReporter reporter, int* error);

// Calls fn(argument) with a resume point in *resumeSlot while it runs; *resumeSlot is null again afterwards. A
// fault that the filter sends to that point makes CallGuarded return false. The jump restores the signal mask
// but skips every destructor between the fault and here: the caller restores per-thread state by hand.
bool CallGuarded(void (*fn)(void*), void* argument, void** resumeSlot);
}  // namespace platform
