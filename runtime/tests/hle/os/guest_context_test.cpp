// Guest contexts: the current-context words, clearing, and OSLoadContext's jump and fatal stops.
#include "hle/os/guest_context.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cpu/translated_function_registry.h"
#include "guest_os_fixture.h"
#include "support/death_test_style.h"

namespace {
using namespace GuestOs;

// Checks how guest context records are made current, cleared and loaded. The first tests call the
// routines directly and read guest memory back. OSLoadContext does not return, so its tests run it
// in a child process: the function registered at kResumeTarget prints the registers it receives
// and exits, and the parent matches that text. The fatal cases match the message printed before
// the process dies.
constexpr uint32_t kResumeTarget = 0x80900100;
constexpr uint32_t kLoadedThread = 0x80100000;

// Reports what the jump delivered and ends the (death-test) process, since OSLoadContext never returns.
void ReportResume(CpuContext* ctx) {
  // The state half is read from guest memory, not from ctx, because the load changes it in the
  // record itself.
  fmt::print(stderr, "resumed r0=0x{:x} r31=0x{:x} cr=0x{:x} lr=0x{:x} ctr=0x{:x} xer=0x{:x} gqr0=0x{:x} gqr7=0x{:x} "
             "srr0=0x{:x} srr1=0x{:x} pc=0x{:x} state=0x{:x}\n",
             ctx->r[0], ctx->r[31], ctx->cr, ctx->lr, ctx->ctr, ctx->xer, ctx->gqr[0], ctx->gqr[7], ctx->srr0,
             ctx->srr1, ctx->pc, Half(kLoadedThread + ContextField::kContextState));
  std::fflush(stderr);
  // _Exit gives the code 0 that EXPECT_EXIT asks for and skips static destructors; it need not
  // flush stdio, hence the flush before it.
  std::_Exit(0);
}

// A static object registers the target before main, so the child that the threadsafe style starts
// by running the program again has it too.
struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({kResumeTarget, "resume_target", 0, 0, 0, nullptr, &ReportResume, 0, 0});
  }
} g_registration;

using GuestContexts = GuestOsTest;

TEST_F(GuestContexts, SetCurrentContextMirrorsFpuOwnershipAndInterruptLevel) {
  SetWord(kFpuContext, kThreadA);
  SetWord(kThreadA + ContextField::kSrr1, 0);
  // B does not own the FPU, so its all-ones SRR1 must lose just the floating-point bit, whereas
  // A's zero SRR1 gains it.
  SetWord(kThreadB + ContextField::kSrr1, 0xFFFFFFFF);
  OS__SetCurrentContext_800469b0(kThreadA);
  EXPECT_EQ(Word(kCurrentContext), kThreadA);
  EXPECT_EQ(Word(kCurrentContextPhysical), kThreadA & 0x3FFFFFFF);
  EXPECT_EQ(Word(kThreadA + ContextField::kSrr1), kSrr1FloatingPointAvailable);
  EXPECT_EQ(Half(kThreadA + ContextField::kContextState), kContextStateInterruptsEnabled);

  OsHleInternal::g_interrupts_enabled = false;
  // With interrupts off, 0x3 becomes 0x1: bit 0x2 goes and bit 0x1 is kept.
  SetHalf(kThreadB + ContextField::kContextState, 0x3);
  OS__SetCurrentContext_800469b0(kThreadB);
  EXPECT_EQ(Word(kThreadB + ContextField::kSrr1), ~kSrr1FloatingPointAvailable);
  EXPECT_EQ(Half(kThreadB + ContextField::kContextState), 0x1u);

  OS__SetCurrentContext_800469b0(0);
  EXPECT_EQ(Word(kCurrentContext), 0u);
  EXPECT_EQ(Word(kCurrentContextPhysical), 0u);
}

TEST_F(GuestContexts, ClearContextZeroesModeAndStateAndReleasesTheFpuOwner) {
  SetHalf(kThreadA + ContextField::kMode, 0x1234);
  SetHalf(kThreadA + ContextField::kContextState, 0x3);
  SetWord(kFpuContext, kThreadB);
  OS__ClearContext_80046bf0(kThreadA);
  EXPECT_EQ(Half(kThreadA + ContextField::kMode), 0u);
  EXPECT_EQ(Half(kThreadA + ContextField::kContextState), 0u);
  EXPECT_EQ(Word(kFpuContext), kThreadB);
  OS__ClearContext_80046bf0(kThreadB);
  EXPECT_EQ(Word(kFpuContext), 0u);
}

TEST_F(GuestContexts, GetCurrentThreadAnswersTheLowMemoryWord) {
  SetCurrentThread(kThreadC);
  EXPECT_EQ(OS__GetCurrentThread_8004dcc0_hle(), kThreadC);
}

TEST_F(GuestContexts, LoadContextLoadsTheRecordAndJumpsToItsResumeAddress) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  for (uint32_t i = 0; i < 32; ++i) SetWord(kThreadA + ContextField::kGpr + 4 * i, 0x1000 + i);
  SetWord(kThreadA + ContextField::kCr, 0x22);
  SetWord(kThreadA + ContextField::kLr, 0x80001110);
  SetWord(kThreadA + ContextField::kCtr, 0x33);
  SetWord(kThreadA + ContextField::kXer, 0x44);
  for (uint32_t i = 0; i < 8; ++i) SetWord(kThreadA + ContextField::kGqr + 4 * i, 0x500 + i);
  SetWord(kThreadA + ContextField::kSrr0, kResumeTarget);
  SetWord(kThreadA + ContextField::kSrr1, 0x2000);
  SetHalf(kThreadA + ContextField::kContextState, 0x3);
  SetWord(kThreadA + ContextField::kGpr + 4 * 3, kThreadA);
  // With 0x999 live and 0x500 in the record, the expected 0 shows that gqr0 is zeroed instead of
  // loaded, while gqr7 arrives as 0x507.
  ctx_.gqr[0] = 0x999;
  ctx_.r[3] = kThreadA;
  EXPECT_EXIT(OS__LoadContext_80046aa0(&ctx_), testing::ExitedWithCode(0),
              "jumping to target=0x80900100 SP=0x1001\n"
              "resumed r0=0x1000 r31=0x101f cr=0x22 lr=0x80001110 ctr=0x33 xer=0x44 gqr0=0x0 gqr7=0x507 "
              "srr0=0x80900100 srr1=0x2000 pc=0x80900100 state=0x1");
}

TEST_F(GuestContexts, LoadContextWithANullAddressIsFatal) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  ctx_.r[3] = 0;
  EXPECT_DEATH(OS__LoadContext_80046aa0(&ctx_), "OS__LoadContext: FATAL - null context address!");
}

TEST_F(GuestContexts, LoadContextWithANullResumeAddressIsFatal) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // The address passes the null check, and SRR0 is still 0 in the fresh guest memory.
  ctx_.r[3] = kThreadA;
  EXPECT_DEATH(OS__LoadContext_80046aa0(&ctx_), "FATAL - SRR0 \\(jump target\\) is NULL!");
}
}  // namespace
