// Scenario: a static constructor finds its configuration missing and calls exit(3).
// It ends during bring-up, before any window, with the crash log "exit" and exit code 3.
#include <iterator>

#include "cpu/bulk_registration.h"
#include "cpu/direct_calls.h"
#include "cpu/static_init_order.h"
#include "memory/data_sections.h"

namespace {
// __start
void func_80006310(CpuContext* ctx) { ctx->r[3] = 0; }

// __sinit_config: li r3,3 ; bl exit
void func_80006900(CpuContext* ctx) {
  ctx->r[3] = 3;
  ctx->lr = 0x80006908;
  InvokeDirectCpu<0x80052460>(ctx);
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
