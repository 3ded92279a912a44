// Guest context bookkeeping (current thread and context words, clear, set current) and OSLoadContext.
#pragma once

#include <cstdint>
#include <string_view>

#include "hle/os/interrupts.h"
#include "hle/os/os_records.h"

struct CpuContext;

extern "C" {
uint32_t OS__GetCurrentThread_8004dcc0_hle();
void OS__ClearContext_80046bf0(uint32_t context);
// Also mirrors the floating-point owner into srr1 and the interrupt level into contextState.
void OS__SetCurrentContext_800469b0(uint32_t context);
// Loads the guest context named by r3 into `ctx` and jumps to its srr0; a null context or resume address, an
// unreadable record or a returning target aborts the process.
[[noreturn]] void OS__LoadContext_80046aa0(CpuContext* ctx);
}

namespace OsHleInternal {
inline constexpr std::string_view kSetCurrentContextRoutine = "OS__SetCurrentContext_800469b0";

// The stores of OS__SetCurrentContext_800469b0 without its fault log, inline for the scheduler's path, through the
// low-memory globals' record; may throw Memory::AccessViolation.
[[gnu::always_inline]] inline void SetCurrentContextWords(const GuestOs::PlainRecord& low, uint32_t context) {
  using namespace GuestOs;
  if (context == 0) {
    low.SetWord(kLowCurrentContextPhysical, 0);
    low.SetWord(kLowCurrentContext, 0);
    return;
  }
  low.SetWord(kLowCurrentContextPhysical, context & 0x3FFFFFFF);
  low.SetWord(kLowCurrentContext, context);
  const PlainRecord record = ContextRecord(context);
  const uint32_t srr1 = record.Word(ContextField::kSrr1);
  const bool ownsFpu = low.Word(kLowFpuContext) == context;
  record.SetWord(ContextField::kSrr1,
                 ownsFpu ? (srr1 | kSrr1FloatingPointAvailable) : (srr1 & ~kSrr1FloatingPointAvailable));
  const uint16_t state = record.Half(ContextField::kContextState);
  const bool enabled = g_interrupts_enabled.load();
  record.SetHalf(ContextField::kContextState,
                 enabled ? (state | kContextStateInterruptsEnabled) : (state & ~kContextStateInterruptsEnabled));
}
}  // namespace OsHleInternal
