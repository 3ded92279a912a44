// Scenario: a static constructor stores to a hardware register that has no replacement (a computed store into
// the MMIO window). The guest memory exception ends the bring-up: crash log "access_violation", exit code 1.
#include <iterator>

#include "cpu/bulk_registration.h"
#include "cpu/static_init_order.h"
#include "cpu/translated_code.h"
#include "memory/data_sections.h"

namespace {
// __start
void func_80006310(CpuContext* ctx) { ctx->r[3] = 0; }

// __sinit_video: lis r4,0xCC00 ; li r0,1 ; stw r0,0x2002(r4)
void func_80006900(CpuContext* ctx) {
  const uint32_t r4 = 0xCC000000;
  const uint32_t r0 = 1;
  PpcStoreComputed<uint32_t>(r4 + 0x2002, r0);
  ctx->r[0] = r0;
  ctx->r[4] = r4;
}

constexpr BulkTranslatedFunctionRecord kRecords[] = {
    {0x80006310, "func_80006310", &func_80006310, 0, 1, 0, 0, 0, 0},
    {0x80006900, "func_80006900", &func_80006900, 0, 1, 0, 0, 0, 0},
};
constexpr uint8_t kCtorsImage[] = {0x80, 0x00, 0x69, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr GuestDataSection kSections[] = {{"_ctors", 0x806542C0, kCtorsImage, sizeof(kCtorsImage)}};

struct Registration {
  Registration() {
    RegisterBulkTranslatedFunctions(kRecords, std::size(kRecords));
    RegisterGuestDataSections(kSections, std::size(kSections));
  }
};
__attribute__((init_priority(BRACKENHOLD_INIT_GENERATED_REGISTRATION))) Registration g_registration;
}  // namespace
