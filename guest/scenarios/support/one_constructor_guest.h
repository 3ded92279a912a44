// The frame every scenario shares: an entry at 0x80006310 that returns 0, and one static constructor at
// 0x80006900 (listed in _ctors) where the scenario does its one thing.
#pragma once

#include <iterator>

#include "cpu/bulk_registration.h"
#include "cpu/static_init_order.h"
#include "memory/data_sections.h"

namespace ScenarioGuest {
// __start
inline void func_80006310(CpuContext* ctx) { ctx->r[3] = 0; }

template <GuestEntry Constructor>
struct OneConstructorGuest {
  static constexpr BulkTranslatedFunctionRecord kRecords[] = {
      {0x80006310, "func_80006310", &func_80006310, 0, 1, 0, 0, 0, 0},
      {0x80006900, "func_80006900", Constructor, 0, 1, 0, 0, 0, 0},
  };
  static constexpr uint8_t kCtorsImage[] = {0x80, 0x00, 0x69, 0x00, 0x00, 0x00, 0x00, 0x00};
  static constexpr GuestDataSection kSections[] = {{"_ctors", 0x806542C0, kCtorsImage, sizeof(kCtorsImage)}};

  OneConstructorGuest() {
    RegisterBulkTranslatedFunctions(kRecords, std::size(kRecords));
    RegisterGuestDataSections(kSections, std::size(kSections));
  }
};
}  // namespace ScenarioGuest
