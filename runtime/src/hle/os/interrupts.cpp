// Interrupt level, handler table and mask bookkeeping for the guest.
#include "hle/os/interrupts.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>

#include "hle/os/guarded_blocks.h"
#include "hle/os/os_records.h"
#include "logging/log_line.h"
#include "memory/memory_regions.h"

namespace OsHleInternal {
// Holds the guest's interrupt level and mask in host atomics and keeps the matching guest memory
// in step where a routine needs it. Disable, enable and restore share one exchange, which returns
// the old level for a later restore and copies the new one into the current context. The unmask
// routine updates the guest's mask word, then the host record. Interrupt init clears the handler
// table, so it has to run before handlers are installed. Deferred callbacks are bracketed by a
// count kept in guest state.
std::atomic<bool> g_interrupts_enabled{true};
std::atomic<uint32_t> g_interrupt_mask{0};

void DecrementSchedulerDisableCount() {
  const int32_t count = GuestOs::RescheduleDisableCount();
  // An end without its begin would otherwise store -1; the next begin would raise that only to 0,
  // and the scheduler could switch threads inside an open bracket.
  if (count == 0) {
    std::fputs("[os] scheduler disable count underflow during alarm callback\n", stderr);
    std::fflush(stderr);
    return;
  }
  GuestOs::SetRescheduleDisableCount(count - 1);
}
}  // namespace OsHleInternal

namespace {
using OsHleInternal::g_interrupt_mask;
using OsHleInternal::g_interrupts_enabled;

CappedLog g_interruptInitLog, g_exceptionInitLog, g_setInterruptMaskLog, g_maskInterruptsLog;

// Changes one bit and keeps the rest: with bit 0x2, state 0x0001 becomes 0x0003 when enabled, and
// 0x0003 becomes 0x0001 when disabled.
constexpr uint16_t MirroredState(uint16_t state, bool enabled) {
  return enabled ? (state | GuestOs::kContextStateInterruptsEnabled)
                 : (state & ~GuestOs::kContextStateInterruptsEnabled);
}

// The mirroring below for a field outside plain RAM: skipped when it is unmapped.
[[gnu::noinline]] void MirrorLevelThroughAccessors(uint32_t field, bool enabled) {
  if (!Memory::Contains(field, 2)) return;
  const uint16_t old = GuestOs::Half(field);
  if (const uint16_t wanted = MirroredState(old, enabled); wanted != old) GuestOs::SetHalf(field, wanted);
}

// Mirrors the level into bit 0x2 of the current context's contextState; skipped when there is none or it is unmapped.
void MirrorLevelIntoCurrentContext(bool enabled) {
  const uint32_t context = GuestOs::CurrentContext();
  if (context == 0) return;
  const uint32_t field = context + GuestOs::ContextField::kContextState;
  const GuestOs::PlainRecord contextState(field, 2);
  if (!contextState.IsPlain()) return MirrorLevelThroughAccessors(field, enabled);
  const uint16_t old = contextState.Half(0);
  // Stores only when the bit differs, so repeated calls at the same level cost a read and no
  // write.
  if (const uint16_t wanted = MirroredState(old, enabled); wanted != old) contextState.SetHalf(0, wanted);
}

// Only the guest's host thread writes the level (these calls and the interrupt init), so a load and a store
// exchange it exactly without a locked instruction; other threads only read it.
uint32_t ExchangeLevel(bool enabled) {
  // Relaxed is enough because this thread made the last store itself. The release store lets
  // another thread that loads the new level also see what was written before it.
  const bool old = g_interrupts_enabled.load(std::memory_order_relaxed);
  g_interrupts_enabled.store(enabled, std::memory_order_release);
  // Runs even when the level is unchanged: the level is process-wide, and the current context may
  // have been replaced since the last call.
  MirrorLevelIntoCurrentContext(enabled);
  return old ? 1 : 0;
}
}  // namespace

extern "C" {
uint32_t OS__DisableInterrupts_8004af10() { return ExchangeLevel(false); }
uint32_t OS__EnableInterrupts_8004af30() { return ExchangeLevel(true); }
// Takes the value an earlier call returned, which makes nesting work. From enabled, an outer
// disable returns 1 and an inner one 0; restoring 0 keeps interrupts off, and restoring 1 turns
// them on again.
uint32_t OS__RestoreInterrupts_8004af50(uint32_t level) { return ExchangeLevel(level != 0); }

uint32_t __OSSetInterruptHandler_8004af80_hle(uint32_t number, uint32_t handler) {
  uint32_t table = 0;
  try {
    table = GuestOs::Word(GuestOs::kInterruptHandlerTablePointer);
  } catch (const Memory::AccessViolation&) {
    // An unreadable pointer is treated like one not set up yet, so the block below tries to
    // install the default table.
    table = 0;
  }
  uint32_t old = 0;
  WithGuestFaultsLogged("__OSSetInterruptHandler_8004af80", [&] {
    if (table == 0) {
      table = GuestOs::kDefaultInterruptHandlerTable;
      GuestOs::SetWord(GuestOs::kInterruptHandlerTablePointer, table);
    }
    // A number past the table changes no handler and returns 0. The comparison is unsigned, so a
    // negative guest number is rejected too.
    if (number >= GuestOs::kInterruptHandlerCount) return;
    old = GuestOs::Word(table + 4 * number);
    GuestOs::SetWord(table + 4 * number, handler);
  });
  return old;
}

uint32_t __OSUnmaskInterrupts_8004b360_hle(uint32_t bits) {
  uint32_t previous = 0;
  WithInterruptsDisabled("__OSUnmaskInterrupts_8004b360", [&] {
    previous = GuestOs::Word(GuestOs::kGlobalInterruptMask);
    const uint32_t user = GuestOs::Word(GuestOs::kUserInterruptMask);
    const uint32_t updated = previous & ~bits;
    GuestOs::SetWord(GuestOs::kGlobalInterruptMask, updated);
    g_interrupt_mask.store(updated);
    // Only requested bits that were masked, globally or by the user mask, are passed on. With
    // previous 0x0C, user 0 and bits 0x05, the new word is 0x08 and reach is 0x04; with no such
    // bit the call is skipped.
    if (const uint32_t reach = bits & (previous | user); reach != 0) SetInterruptMask_8004b080(reach, user | updated);
  });
  return previous;
}

uint32_t OS____MaskInterrupts_8004b2e0(uint32_t bits, uint32_t unmask) {
  if (g_maskInterruptsLog.Allows(5)) {
    fmt::print(stderr,
               "[os] OS____MaskInterrupts_8004b2e0 called: mask=0x{:x} unmask=0x{:x} (stubbed to prevent MMIO "
               "verification loop)\n",
               bits, unmask);
  }
  uint32_t old = g_interrupt_mask.load();
  // A failed exchange reloads old, and the new mask is computed again from it, so a concurrent
  // change is not lost. On success old is the mask before this call: from 0x5 with bits 0x6,
  // masking stores 0x7, unmasking stores 0x1, and both return 0x5.
  while (!g_interrupt_mask.compare_exchange_weak(old, unmask != 0 ? (old & ~bits) : (old | bits))) {
  }
  return old;
}

uint32_t SetInterruptMask_8004b080(uint32_t bits, uint32_t current) {
  const int32_t calls = g_setInterruptMaskLog.calls.fetch_add(1);
  // Throttles rather than stops the log: calls 0 to 7 print, then 1024, 2048 and so on.
  if (calls < 8 || calls % 1024 == 0) {
    fmt::print(stderr, "[os] SetInterruptMask_8004b080 called: mask=0x{:x} enable={} (forcing return 0 to break loop)\n",
               bits, current);
  }
  if (current != 0) {
    g_interrupt_mask.fetch_or(bits);
  } else {
    g_interrupt_mask.fetch_and(~bits);
  }
  return 0;
}

uint32_t OS____InterruptInit_8004afb0(uint32_t r3, uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7, uint32_t r8) {
  if (g_interruptInitLog.Allows(1)) {
    fmt::print(stderr, "[os] OS____InterruptInit_8004afb0 called: r3={} r4={} r5={} r6={} r7={} r8={}\n", r3, r4, r5,
               r6, r7, r8);
    std::fputs("[os] OSInterruptInit: skipped hardware MMIO setup; marking interrupts initialized\n", stderr);
  }
  // Set before the guarded block, so the level is off even if a guest write below faults. This
  // store bypasses the exchange, so the current context's copy is not updated here.
  g_interrupts_enabled.store(false);
  WithGuestFaultsLogged("OS____InterruptInit_8004afb0", [&] {
    GuestOs::SetWord(GuestOs::kInterruptHandlerTablePointer, GuestOs::kDefaultInterruptHandlerTable);
    constexpr uint32_t kTableBytes = 4 * GuestOs::kInterruptHandlerCount;
    if (Memory::Contains(GuestOs::kDefaultInterruptHandlerTable, kTableBytes)) {
      // Zero bytes read the same in either byte order, so the table can be cleared directly in
      // host memory. The word loop serves a range that is not mapped as a whole; a fault there
      // leaves the block before the masks are reset.
      std::memset(Memory::GetPointer(GuestOs::kDefaultInterruptHandlerTable, kTableBytes), 0, kTableBytes);
    } else {
      for (uint32_t i = 0; i < GuestOs::kInterruptHandlerCount; ++i) {
        GuestOs::SetWord(GuestOs::kDefaultInterruptHandlerTable + 4 * i, 0);
      }
    }
    GuestOs::SetWord(GuestOs::kGlobalInterruptMask, 0);
    GuestOs::SetWord(GuestOs::kUserInterruptMask, 0);
    g_interrupt_mask.store(0);
  });
  return 0;
}

uint32_t OS__ExceptionInit_800449c0(uint32_t r3, uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7, uint32_t r8,
                                    uint32_t r9) {
  if (g_exceptionInitLog.Allows(1)) {
    fmt::print(stderr, "[os] OS__ExceptionInit_800449c0 called: r3={} r4={} r5={} r6={} r7={} r8={} r20={}\n", r3,
               r4, r5, r6, r7, r8, r9);
    std::fputs("[os] OSExceptionInit: skipped exception vector setup\n", stderr);
  }
  return 0;
}

bool OS_HLE_InterruptsEnabled() { return g_interrupts_enabled.load(); }

void OS_HLE_BeginDeferredGuestCallbacks() {
  // A count rather than a flag, so brackets can nest: two begins give 2, and the first end leaves
  // 1, which still holds off switching.
  GuestOs::SetRescheduleDisableCount(GuestOs::RescheduleDisableCount() + 1);
}

void OS_HLE_EndDeferredGuestCallbacks() { OsHleInternal::DecrementSchedulerDisableCount(); }
}
