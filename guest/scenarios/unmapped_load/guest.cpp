// Scenario: a static constructor loads through a pointer that addresses nothing (a zero-filled block and a
// warning), then from a hardware register that has no replacement. Both are host faults of the flat view, not
// exceptions; the second ends the process with its fatal report, crash log "sigabrt" and exit code 1.
#include "cpu/translated_code.h"
#include "one_constructor_guest.h"

namespace {
// __sinit_probe: lis r3,0x2000 ; lwz r5,0(r3) ; lis r4,0xCC00 ; lwz r6,0x6000(r4)
void func_80006900(CpuContext* ctx) {
  ctx->r[3] = 0x20000000;
  ctx->r[5] = PpcLoad<uint32_t>(ctx->r[3]);
  ctx->r[4] = 0xCC000000;
  ctx->r[6] = PpcLoad<uint32_t>(ctx->r[4] + 0x6000);
}

__attribute__((init_priority(StaticInitOrder::kGeneratedRegistration)))
ScenarioGuest::OneConstructorGuest<&func_80006900> g_guest;
}  // namespace
