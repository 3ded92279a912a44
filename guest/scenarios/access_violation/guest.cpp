// Scenario: a static constructor stores to a hardware register that has no replacement (a computed store into
// the MMIO window). The guest memory exception ends the bring-up: crash log "access_violation", exit code 1.
#include "cpu/translated_code.h"
#include "one_constructor_guest.h"

namespace {
// __sinit_video: lis r4,0xCC00 ; li r0,1 ; stw r0,0x2002(r4)
void func_80006900(CpuContext* ctx) {
  const uint32_t r4 = 0xCC000000;
  const uint32_t r0 = 1;
  PpcStoreComputed<uint32_t>(r4 + 0x2002, r0);
  ctx->r[0] = r0;
  ctx->r[4] = r4;
}

__attribute__((init_priority(StaticInitOrder::kGeneratedRegistration)))
ScenarioGuest::OneConstructorGuest<&func_80006900> g_guest;
}  // namespace
