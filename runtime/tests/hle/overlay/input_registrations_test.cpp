// The input unit's six replacements win over the translated functions at their addresses.
#include <gtest/gtest.h>

#include <string>

#include "cpu/function_registry_table.h"
#include "hle/overlay/input_registrations.h"

namespace {
// Checks the list InputUnitRegistrations returns against fixed addresses and flags, then registers
// each entry in a FunctionRegistryTable right after a kBase entry at the same address. Once the
// table is finalized, a lookup by address has to give the native entry.
void TranslatedEntry(CpuContext*) {}

TEST(InputUnitRegistrations, SixNativesInTableOrderEachBeatingTheTranslatedFunction) {
  const auto registrations = InputUnitRegistrations();
  ASSERT_EQ(registrations.size(), 6u);
  const uint32_t addresses[] = {0x80025830, 0x800254C0, 0x800CB890, 0x800CD620, 0x800242E0, 0x80022F90};
  FunctionRegistryTable table;
  for (size_t i = 0; i < registrations.size(); ++i) {
    const TranslatedFunctionInfo& native = registrations[i];
    EXPECT_EQ(native.guestAddress, addresses[i]);
    EXPECT_EQ(native.kind, TranslatedFunctionKind::kNative);
    EXPECT_EQ(native.priority, 0u);
    EXPECT_EQ(native.tieKey, 0u);
    EXPECT_EQ(native.nonvolatileFprMask, 0u);
    EXPECT_EQ(native.rawDispatch, 1u);
    // The translated function comes first, as the generated units register before the runtime.
    table.Register({native.guestAddress, "translated", 0, 0, 0, nullptr, &TranslatedEntry, 0,
                    TranslatedFunctionKind::kBase});
    table.Register(native);
  }
  table.Finalize();
  for (const TranslatedFunctionInfo& native : registrations) {
    // Apart from its address, each number given to the translated entry is 0, and the native's
    // priority and tie key are 0 as well, so neither of those can decide the winner.
    const TranslatedFunctionInfo* winner = table.FindByAddress(native.guestAddress);
    ASSERT_NE(winner, nullptr);
    EXPECT_STREQ(winner->name, native.name);
  }
  EXPECT_STREQ(table.FindByAddress(0x800CB890)->name, "KPADReadEx_HLE");
}
}  // namespace
