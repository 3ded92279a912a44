// Scenario: a static constructor halts the processor. The run ends with the crash log "halt" and exit code 1.
#include "cpu/direct_calls.h"
#include "one_constructor_guest.h"

namespace {
// __sinit_halt: bl PPCHalt
void func_80006900(CpuContext* ctx) {
  ctx->lr = 0x80006904;
  InvokeDirectCpu<0x8006C020>(ctx);
}

__attribute__((init_priority(StaticInitOrder::kGeneratedRegistration)))
ScenarioGuest::OneConstructorGuest<&func_80006900> g_guest;
}  // namespace
