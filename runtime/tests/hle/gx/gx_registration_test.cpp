// The GX override table: winners, counts and record values; and the halting stubs' stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cpu/abi_adaptors.h"
#include "cpu/function_registry_table.h"
#include "hle/gx/gx_fatal_stubs.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_halt.h"
#include "hle/gx/gx_registration.h"
#include "support/death_test_style.h"

namespace {
// Scans the two lists in order and returns the first record with this address, or nullptr when
// neither has one. The pointer refers to a record inside the list, so the records must outlive the
// call.
const TranslatedFunctionInfo* Find(uint32_t guestAddr) {
  for (auto area : {&GxRegistrations, &GxFatalStubRegistrations}) {
    for (const TranslatedFunctionInfo& info : area()) {
      if (info.guestAddress == guestAddr) return &info;
    }
  }
  return nullptr;
}
}  // namespace

TEST(GxRegistrationTest, NoGuestAddressIsBoundTwice) {
  // The set drops repeats while the counter does not, so the two sizes agree only if no address
  // occurs twice, within one list or across both.
  std::set<uint32_t> addresses;
  size_t records = 0;
  for (auto area : {&GxRegistrations, &GxFatalStubRegistrations}) {
    for (const TranslatedFunctionInfo& info : area()) {
      addresses.insert(info.guestAddress);
      ++records;
    }
  }
  EXPECT_EQ(addresses.size(), records);
  // An exact count: replacing one stub with a real binding makes this 167, and the number has to
  // change with it.
  EXPECT_EQ(GxFatalStubRegistrations().size(), 168u);
}

TEST(GxRegistrationTest, TheDisplayCopyWinsItsAddressAsARawNative) {
  FunctionRegistryTable table;
  for (auto area : {&GxRegistrations, &GxFatalStubRegistrations}) {
    // Both lists go in before Finalize and the lookup follows it, so the winner is chosen from the
    // full set.
    for (const TranslatedFunctionInfo& info : area()) table.Register(info);
  }
  table.Finalize();
  const TranslatedFunctionInfo* winner = table.FindByAddress(0x800363B0);
  ASSERT_NE(winner, nullptr);
  EXPECT_STREQ(winner->name, "GX__CopyDisp_800363b0");
  EXPECT_EQ(winner->kind, TranslatedFunctionKind::kNative);
  EXPECT_EQ(winner->rawDispatch, 1);
  EXPECT_EQ(winner->nonvolatileFprMask, 0u);
  // Comparing the pointer ties the address to the thunk instantiated for this very function, which
  // a matching name alone would not show.
  EXPECT_EQ(winner->entry, (&AbiRawCpuThunk<&GX__CopyDisp_800363b0>::Invoke));
}

TEST(GxRegistrationTest, StubsCarryTheSavedFprMaskAndTheirAddressInTheirName) {
  // The comparison is case-sensitive, so the mixed hex spelling here has to match the table
  // exactly.
  for (const auto& [address, name] : {std::pair{0x80031A20u, "gx_stub_80031a20"},
                                      std::pair{0x80039F60u, "gx_stub_80039F60"},
                                      std::pair{0x8003A810u, "gx_stub_8003a810"}}) {
    const TranslatedFunctionInfo* info = Find(address);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_STREQ(info->name, name);
    // Bits 14 to 31 are set, 18 in all, in line with the PowerPC convention that f14 to f31
    // survive a call.
    EXPECT_EQ(info->nonvolatileFprMask, 0xFFFFC000u);
    EXPECT_EQ(info->kind, TranslatedFunctionKind::kNative);
  }
  EXPECT_NE(Find(0x80032BB0), nullptr) << "the CP interrupt handler GXInit installs";
}

TEST(GxHaltTest, AStubCallStopsWithTheEntryNamedAndThePopupCause) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  const TranslatedFunctionInfo* shutdown = Find(0x80031B40);
  ASSERT_NE(shutdown, nullptr);
  CpuContext ctx{};
  // The pattern is matched against the dying process's stderr; (.|\n)* lets any text, line breaks
  // included, sit between the log lines and the popup cause.
  EXPECT_DEATH(shutdown->entry(&ctx),
               "\\[gx\\] unimplemented GX entry point: __GX__Shutdown_80031b40 at guest address 0x80031B40\\.\n"
               "\\[gx\\] This graphics call has no Tessera implementation bound to it yet, so the\n"
               "\\[gx\\] runtime cannot continue without silently dropping GPU state\\. Bind it in\n"
               "\\[gx\\] runtime/src/hle/gx/ and remove the stub from gx_fatal_stubs\\.\n"
               "(.|\n)*the game called an unimplemented graphics function");
}

TEST(GxHaltTest, ANullNameIsReportedAsUnknown) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // The placeholder must appear twice, first in the log line and again in the later explanation.
  EXPECT_DEATH(HaltGX(0x80031000, nullptr),
               "<unknown GX symbol> at guest address 0x80031000(.|\n)*<unknown GX symbol> at guest address "
               "0x80031000 has no Tessera implementation bound to it, so the runtime stopped rather than keep "
               "rendering with missing GPU state\\.");
}

TEST(GxRegistrationTest, BothEngineLayoutAddressesCallOneReplacementAndTheQuadsSaveFprs) {
  const TranslatedFunctionInfo* first = Find(0x801A7AE0);
  const TranslatedFunctionInfo* second = Find(0x801A7E28);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two guest addresses share one host function, so its name cannot end in both; the suffix check
  // below exempts it.
  EXPECT_EQ(first->hostFunction, second->hostFunction);
  EXPECT_STREQ(first->name, "EGG__DrawGX__SetVtxState_HLE");
  const TranslatedFunctionInfo* quad = Find(0x801A2E60);
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->nonvolatileFprMask, 0xFFFFC000u);
}

TEST(GxRegistrationTest, EveryRecordIsANativeWithItsNameEndingInItsAddress) {
  size_t overrides = 0;
  for (auto area : {&GxRegistrations, &GxFatalStubRegistrations}) {
    for (const TranslatedFunctionInfo& info : area()) {
      EXPECT_EQ(info.kind, TranslatedFunctionKind::kNative);
      EXPECT_EQ(info.rawDispatch, 1);
      const std::string name = info.name;
      // rfind with position 0 is a prefix test. These records still get the kind and dispatch
      // checks but are left out of the count and the suffix check.
      if (name.rfind("GXEnableBreakPt", 0) == 0 || name.rfind("GXDisableBreakPt", 0) == 0) continue;
      ++overrides;
      if (name == "EGG__DrawGX__SetVtxState_HLE") continue;
      // Parsing as base 16 ignores letter case, so gx_stub_80039F60 yields 0x80039F60. A name
      // under eight characters would wrap the offset and make substr throw.
      const std::string digits = name.substr(name.size() - 8);
      EXPECT_EQ(std::stoul(digits, nullptr, 16), info.guestAddress) << name;
    }
  }
  // Covers both lists, so swapping a stub for a binding with a conforming name leaves this total
  // unchanged.
  EXPECT_EQ(overrides, 301u);
}
