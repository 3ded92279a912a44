// The reverb's registration: its row in the audio table, and a translator's profile that leaves out 0x800691B0
// finalizing once the native has taken the address over from the translated callback.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "cpu/abi_adaptors.h"
#include "cpu/function_registry_table.h"
#include "dispatch_profile_builder.h"
#include "hle/audio/audio_registration.h"
#include "hle/audio/axfx_reverb.h"

void func_800691B0(CpuContext* ctx);

namespace {
constexpr uint32_t kReverb = 0x800691B0;
constexpr uint32_t kNeighbour = 0x80069000;

void Neighbour(CpuContext*) {}

// The translator's profile: the translated winners, without the address a native takes over.
constexpr std::array kEntries = {RawDispatchRecord{kNeighbour, &Neighbour, 0, 0}};
constexpr auto kPages = DispatchProfileBuilder::BuildPages<DispatchProfileBuilder::PageCount(kEntries)>(kEntries);
constexpr auto kSegments = DispatchProfileBuilder::BuildSegments(kEntries, kPages.data());
constexpr StaticIndirectDispatchTable kProfile{"base", kSegments.data(), kEntries.data(), kEntries.size()};

// The generated records: the translated callback carries the raw-dispatch flag, as at every taken-over address.
void RegisterTranslations(FunctionRegistryTable& table) {
  table.Register({kReverb, "func_800691B0", 0, 0, 0, reinterpret_cast<const void*>(&func_800691B0), &func_800691B0,
                  1, TranslatedFunctionKind::kBase});
  table.Register({kNeighbour, "func_80069000", 0, 0, 0, nullptr, &Neighbour, 0, TranslatedFunctionKind::kBase});
}

TEST(AxfxReverbRegistrationTest, TheAudioTableRegistersTheNativeAtItsAddress) {
  int rows = 0;
  for (const TranslatedFunctionInfo& info : AudioRegistrations()) {
    if (info.guestAddress != kReverb) continue;
    ++rows;
    EXPECT_STREQ(info.name, "AXFXReverbStdExpCallback_800691b0");
    EXPECT_EQ(info.tieKey, 0u);
    EXPECT_EQ(info.priority, 0u);
    EXPECT_EQ(info.nonvolatileFprMask, 0xFFFFC000u) << "FPR14 to FPR31";
    EXPECT_EQ(info.hostFunction, reinterpret_cast<const void*>(&AXFXReverbStdExpCallback_800691b0));
    EXPECT_EQ(info.entry, &AbiRawCpuThunk<&AXFXReverbStdExpCallback_800691b0>::Invoke);
    EXPECT_EQ(info.rawDispatch, 1);
    EXPECT_EQ(info.kind, TranslatedFunctionKind::kNative);
  }
  EXPECT_EQ(rows, 1);
}

TEST(AxfxReverbRegistrationTest, AProfileWithoutTheAddressFinalizesWithTheNativeRegistered) {
  FunctionRegistryTable table;
  RegisterTranslations(table);
  for (const TranslatedFunctionInfo& info : AudioRegistrations()) table.Register(info);
  table.RegisterProfile(&kProfile);
  ASSERT_NO_THROW(table.Finalize());
  ASSERT_TRUE(table.frozen());
  const TranslatedFunctionInfo* winner = table.FindByAddress(kReverb);
  ASSERT_NE(winner, nullptr);
  EXPECT_EQ(winner->kind, TranslatedFunctionKind::kNative);
  const RawDispatchRecord* raw = table.FindRawByAddress(kReverb);
  ASSERT_NE(raw, nullptr);
  // The native's own thunk puts r14..r31 back, so the caller has nothing to restore.
  EXPECT_EQ(raw->entry, &AbiRawCpuThunk<&AXFXReverbStdExpCallback_800691b0>::InvokeRestoringGprs);
  EXPECT_EQ(raw->nonvolatileFprMask, 0xFFFFC000u);
  EXPECT_EQ(raw->saveGprs, 0);
  EXPECT_EQ(table.FindRawByAddress(kNeighbour), &kEntries[0]);
}

TEST(AxfxReverbRegistrationTest, WithoutTheNativeTheSameProfileOmitsATranslatedWinner) {
  FunctionRegistryTable table;
  RegisterTranslations(table);
  table.RegisterProfile(&kProfile);
  std::string error;
  try {
    table.Finalize();
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "[runtime] Generated indirect dispatch profile 'base' omits translated winner 0x800691b0");
  EXPECT_FALSE(table.frozen());
}
}  // namespace
