// Scenario: a static constructor calls exit(0). The run ends quietly with exit code 0 and no crash log.
#include "cpu/direct_calls.h"
#include "one_constructor_guest.h"

namespace {
// __sinit_done: li r3,0 ; bl exit
void func_80006900(CpuContext* ctx) {
  ctx->r[3] = 0;
  ctx->lr = 0x80006908;
  InvokeDirectCpu<0x80052460>(ctx);
}

__attribute__((init_priority(StaticInitOrder::kGeneratedRegistration)))
ScenarioGuest::OneConstructorGuest<&func_80006900> g_guest;
}  // namespace
