// Scenario: a static constructor finds its configuration missing and calls exit(3).
// It ends during bring-up, before any window, with the crash log "exit" and exit code 3.
#include "cpu/direct_calls.h"
#include "one_constructor_guest.h"

namespace {
// __sinit_config: li r3,3 ; bl exit
void func_80006900(CpuContext* ctx) {
  ctx->r[3] = 3;
  ctx->lr = 0x80006908;
  InvokeDirectCpu<0x80052460>(ctx);
}

__attribute__((init_priority(StaticInitOrder::kGeneratedRegistration)))
ScenarioGuest::OneConstructorGuest<&func_80006900> g_guest;
}  // namespace
