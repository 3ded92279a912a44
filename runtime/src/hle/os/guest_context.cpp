// The guest-visible context words and the one real transfer of control, OSLoadContext.
#include "hle/os/guest_context.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_records.h"

namespace {
using namespace GuestOs;

[[noreturn]] void AbortWith(const char* message) {
  fmt::print(stderr, "[os] {}\n", message);
  std::fflush(stderr);
  std::abort();
}

// Loads the record into `ctx` and returns its resume address.
uint32_t LoadRecord(uint32_t context, CpuContext* ctx) {
  // Read first, so a null resume address aborts before any register is changed. A fault further
  // down leaves `ctx` partly loaded, which the caller answers by aborting.
  const uint32_t resume = Word(context + ContextField::kSrr0);
  if (resume == 0) AbortWith("OS__LoadContext: FATAL - SRR0 (jump target) is NULL!");
  for (uint32_t i = 0; i < 32; ++i) ctx->r[i] = Word(context + ContextField::kGpr + 4 * i);
  ctx->cr = Word(context + ContextField::kCr);
  ctx->lr = Word(context + ContextField::kLr);
  ctx->ctr = Word(context + ContextField::kCtr);
  ctx->xer = Word(context + ContextField::kXer);
  // GQR0 is set to zero rather than taken from the record; the loop below starts at 1.
  ctx->gqr[0] = 0;
  for (uint32_t i = 1; i < 8; ++i) ctx->gqr[i] = Word(context + ContextField::kGqr + 4 * i);
  const uint16_t state = Half(context + ContextField::kContextState);
  // This writes back to the guest record: the flag is consumed by the load, and the other state
  // bits stay.
  if ((state & kContextStateInterruptsEnabled) != 0) {
    SetHalf(context + ContextField::kContextState, state & ~kContextStateInterruptsEnabled);
  }
  ctx->srr0 = resume;
  ctx->srr1 = Word(context + ContextField::kSrr1);
  ctx->pc = resume;
  return resume;
}
}  // namespace

extern "C" {
uint32_t OS__GetCurrentThread_8004dcc0_hle() {
  // Stays 0 when the read faults, so callers cannot tell a fault from having no current thread.
  uint32_t thread = 0;
  WithGuestFaultsLogged("OS__GetCurrentThread_8004dcc0", [&] { thread = CurrentThread(); });
  return thread;
}

void OS__ClearContext_80046bf0(uint32_t context) {
  if (context == 0) return;
  WithGuestFaultsLogged("OS__ClearContext_80046bf0", [&] {
    SetHalf(context + ContextField::kMode, 0);
    SetHalf(context + ContextField::kContextState, 0);
    // A cleared context must not remain the floating-point owner; another context's ownership is
    // left alone.
    if (Word(kFpuContext) == context) SetWord(kFpuContext, 0);
  });
}

void OS__SetCurrentContext_800469b0(uint32_t context) {
  using namespace OsHleInternal;
  // The low-memory words are stored before the record is touched, so an unreadable record is
  // logged with the new context already current.
  WithGuestFaultsLogged(kSetCurrentContextRoutine, [context] { SetCurrentContextWords(LowGlobals(), context); });
}

void OS__LoadContext_80046aa0(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  // Copied out first because loading the record overwrites r3.
  const uint32_t context = ctx->r[3];
  fmt::print(stderr, "[os] OS__LoadContext_80046aa0 called: ctx=0x{:x}\n", context);
  if (context == 0) AbortWith("OS__LoadContext: FATAL - null context address!");
  uint32_t target = 0;
  if (!WithGuestFaultsLogged("OS__LoadContext", [&] { target = LoadRecord(context, ctx); })) {
    std::fflush(stderr);
    std::abort();
  }
  fmt::print(stderr, "[os] OS__LoadContext: jumping to target=0x{:x} SP=0x{:x}\n", target, ctx->r[1]);
  InvokeIndirectJump(target, ctx);
  // The function is declared as not returning, so control must not run off its end if the jump
  // comes back.
  AbortWith("OS__LoadContext: WARNING - target returned, this is unexpected!");
}
}
