// Guest context bookkeeping (current thread and context words, clear, set current) and OSLoadContext.
#pragma once

#include <cstdint>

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
