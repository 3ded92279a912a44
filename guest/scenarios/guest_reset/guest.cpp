// Scenario: a static constructor resets the console. The run ends with exit code 0 and no crash log.
#include "cpu/direct_calls.h"
#include "one_constructor_guest.h"

namespace {
// __sinit_reset: li r3,0 ; li r4,0 ; li r5,0 ; bl OSResetSystem
void func_80006900(CpuContext* ctx) {
  ctx->r[3] = 0;
  ctx->r[4] = 0;
  ctx->r[5] = 0;
  ctx->lr = 0x80006910;
  InvokeDirectCpu<0x8004CE50>(ctx);
}

__attribute__((init_priority(StaticInitOrder::kGeneratedRegistration)))
ScenarioGuest::OneConstructorGuest<&func_80006900> g_guest;
}  // namespace
