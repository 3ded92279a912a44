// The guest's interrupt level, handler table and masks, and the protocol for running guest callbacks from host code.
// No interrupt is ever raised for the guest: host work reaches it at pump points as deferred guest callbacks.
#pragma once

#include <atomic>
#include <cstdint>

#include "cpu/cpu_context.h"

namespace OsHleInternal {
// One process-wide level, not saved or restored by thread switches.
extern std::atomic<bool> g_interrupts_enabled;
// Host record of the masked interrupt bits; only the mask replacements use it.
extern std::atomic<uint32_t> g_interrupt_mask;
// Lowers the reschedule-disable count; at 0 logs the underflow and leaves it at 0.
void DecrementSchedulerDisableCount();
}  // namespace OsHleInternal

// Replacements of the guest's interrupt routines (plain forms; results go to r3 through their adaptors).
extern "C" {
uint32_t OS__DisableInterrupts_8004af10();
uint32_t OS__EnableInterrupts_8004af30();
uint32_t OS__RestoreInterrupts_8004af50(uint32_t level);
uint32_t __OSSetInterruptHandler_8004af80_hle(uint32_t number, uint32_t handler);
uint32_t __OSUnmaskInterrupts_8004b360_hle(uint32_t bits);
uint32_t OS____MaskInterrupts_8004b2e0(uint32_t bits, uint32_t unmask);
uint32_t SetInterruptMask_8004b080(uint32_t bits, uint32_t current);
uint32_t OS____InterruptInit_8004afb0(uint32_t r3, uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7, uint32_t r8);
uint32_t OS__ExceptionInit_800449c0(uint32_t r3, uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7, uint32_t r8,
                                    uint32_t r9);

bool OS_HLE_InterruptsEnabled();
// Brackets guest callbacks run by host code: while open, the scheduler does not switch threads.
void OS_HLE_BeginDeferredGuestCallbacks();
void OS_HLE_EndDeferredGuestCallbacks();
}

// Disables guest interrupts for its lifetime and restores the level it found, also when an exception passes.
class InterruptsDisabledScope {
 public:
  InterruptsDisabledScope() : level_(OS__DisableInterrupts_8004af10()) {}
  ~InterruptsDisabledScope() { OS__RestoreInterrupts_8004af50(level_); }
  InterruptsDisabledScope(const InterruptsDisabledScope&) = delete;
  InterruptsDisabledScope& operator=(const InterruptsDisabledScope&) = delete;

 private:
  uint32_t level_;
};

// The deferred-callback bracket for its lifetime, also when an exception passes: the scheduler does not switch.
class DeferredGuestCallbackBracket {
 public:
  DeferredGuestCallbackBracket() { OS_HLE_BeginDeferredGuestCallbacks(); }
  ~DeferredGuestCallbackBracket() { OS_HLE_EndDeferredGuestCallbacks(); }
  DeferredGuestCallbackBracket(const DeferredGuestCallbackBracket&) = delete;
  DeferredGuestCallbackBracket& operator=(const DeferredGuestCallbackBracket&) = delete;
};

// Runs `callbacks(CpuContext*)` as deferred guest callbacks: only while guest interrupts are enabled, on a scratch
// copy of the current context, with rescheduling disabled around it. Returns false when refused.
template <typename Callbacks>
bool RunDeferredGuestCallbacks(Callbacks&& callbacks) {
  if (!OS_HLE_InterruptsEnabled()) return false;
  GuestInterruptCallbackContext scratch;
  DeferredGuestCallbackBracket bracket;
  callbacks(scratch.context());
  return true;
}
