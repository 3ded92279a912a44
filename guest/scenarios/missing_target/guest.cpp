// Scenario: a static constructor calls through a callback pointer that names no translated function.
// It ends during bring-up, before any window, with the crash log "missing_target" and exit code 1.
#include <iterator>

#include "cpu/bulk_registration.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/static_init_order.h"
#include "memory/data_sections.h"

namespace {
// __start
void func_80006310(CpuContext* ctx) { ctx->r[3] = 0; }

// __sinit_callbacks: lis r12,0x8000 ; ori r12,r12,0x1234 ; mtctr r12 ; bctrl
void func_80006900(CpuContext* ctx) {
  ctx->r[12] = 0x80001234;
  ctx->ctr = ctx->r[12];
  ctx->lr = 0x80006914;
  InvokeIndirectCpu(ctx->ctr, ctx);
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
