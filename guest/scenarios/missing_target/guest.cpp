// Scenario: a static constructor calls through a callback pointer that names no translated function.
// It ends during bring-up, before any window, with the crash log "missing_target" and exit code 1.
#include "cpu/indirect_dispatch.h"
#include "one_constructor_guest.h"

namespace {
// __sinit_callbacks: lis r12,0x8000 ; ori r12,r12,0x1234 ; mtctr r12 ; bctrl
void func_80006900(CpuContext* ctx) {
  ctx->r[12] = 0x80001234;
  ctx->ctr = ctx->r[12];
  ctx->lr = 0x80006914;
  InvokeIndirectCpu(ctx->ctr, ctx);
}

__attribute__((init_priority(StaticInitOrder::kGeneratedRegistration)))
ScenarioGuest::OneConstructorGuest<&func_80006900> g_guest;
}  // namespace
