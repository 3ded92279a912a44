// The generated registration records and the consistency check between the profile and the winners.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>

#include "cpu/bulk_registration.h"
#include "cpu/function_registry_table.h"
#include "dispatch_profile_builder.h"

namespace {
void F1(CpuContext*) {}
void F2(CpuContext*) {}
void F3(CpuContext*) {}

constexpr std::array kEntries = {
    RawDispatchRecord{0x80001000, &F1, 0, 0},
    RawDispatchRecord{0x80001010, &F2, 0xC0000000, 0},
    RawDispatchRecord{0x80003000, &F3, 0, 0},
};
// The count runs from the first used page to the last, so the empty page 2 between 0x80001000 and
// 0x80003000 is included. It has to be a constant expression because it sizes the page array and
// is the template argument of BuildPages.
constexpr size_t kPageCount = DispatchProfileBuilder::PageCount(kEntries);

// A mutable copy of a well-formed profile, so each case can break one thing.
struct Profile {
  std::array<RawDispatchRecord, kEntries.size()> entries = kEntries;
  std::array<StaticIndirectDispatchPage, kPageCount> pages = DispatchProfileBuilder::BuildPages<kPageCount>(kEntries);
  std::array<StaticIndirectDispatchSegment, kStaticIndirectDispatchSegmentCount> segments{};
  // The table points into this object's own arrays, and the segments are built on pages.data(). A
  // Profile must therefore stay in place while a registry uses it; a plain copy would still point
  // at the original's arrays.
  StaticIndirectDispatchTable table{};

  Profile() { Relink(); }
  // Runs once the member arrays are filled. A case that edits an entry or a page later does not
  // call it again: the table's pointers see the edit, while the index still describes the
  // well-formed entries.
  void Relink() {
    segments = DispatchProfileBuilder::BuildSegments(entries, pages.data());
    table = {"base", segments.data(), entries.data(), entries.size()};
  }
};

// Kind 0 is a base translation, 1 a mod and 2 a native. The raw-dispatch flag stays 0, so a raw
// record found for such a function does not come from that flag.
TranslatedFunctionInfo Base(uint32_t addr, GuestEntry entry, uint32_t mask = 0, uint8_t kind = 0) {
  return {addr, "f", 0, 0, mask, nullptr, entry, 0, kind};
}

void RegisterMatchingWinners(FunctionRegistryTable& table) {
  table.Register(Base(0x80001000, &F1));
  // 0x1234 sets bits below 14 only, and those do not count, so this winner still matches the
  // profile's mask of 0xC0000000.
  table.Register(Base(0x80001010, &F2, 0xC0000000 | 0x1234));
  table.Register(Base(0x80003000, &F3));
}

// Returns the text of the failed check, or an empty string when Finalize succeeds, which then
// equals none of the expected messages.
std::string FinalizeError(FunctionRegistryTable& table) {
  try {
    table.Finalize();
  } catch (const std::runtime_error& error) {
    EXPECT_FALSE(table.frozen()) << "a failed check leaves the registry open";
    return error.what();
  }
  return "";
}

TEST(DispatchProfile, BuilderIndexesEveryEntryUnderItsOwnPage) {
  Profile profile;
  EXPECT_EQ(kPageCount, 3u) << "pages 1 to 3 of segment 0x80";
  EXPECT_EQ(profile.segments[0x80].firstPage, 1);
  EXPECT_EQ(profile.segments[0x80].pageCount, 3);
  for (const RawDispatchRecord& entry : profile.entries) {
    // Comparing pointers rather than contents shows that the lookup lands on the record in this
    // very array.
    EXPECT_EQ(LookupStaticIndirectDispatch(&profile.table, entry.guestAddress), &entry);
  }
  EXPECT_EQ(LookupStaticIndirectDispatch(&profile.table, 0x80002000), nullptr) << "an empty page";
  EXPECT_EQ(LookupStaticIndirectDispatch(&profile.table, 0x80004000), nullptr) << "past the last page";
  EXPECT_EQ(LookupStaticIndirectDispatch(&profile.table, 0x81001000), nullptr) << "an empty segment";
}

TEST(DispatchProfile, MatchingProfilePassesAndSuppliesTheTranslatedRecords) {
  Profile profile;
  FunctionRegistryTable table;
  RegisterMatchingWinners(table);
  table.RegisterProfile(&profile.table);
  table.Finalize();
  // The winners carry no raw-dispatch flag, so the record has to come from the profile. The
  // registry hands out a pointer into the generated array, which must therefore outlive its use.
  EXPECT_EQ(table.FindRawByAddress(0x80001010), &profile.entries[1]);
}

struct CheckCase {
  const char* what;
  // Does the registrations as well as the damage, so that a case can also leave a winner out or
  // add one. It runs before the profile is registered.
  std::function<void(Profile&, FunctionRegistryTable&)> breakIt;
  const char* message;
};

// googletest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class DispatchProfileCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(DispatchProfileCheck, FailsWithItsMessage) {
  Profile profile;
  FunctionRegistryTable table;
  GetParam().breakIt(profile, table);
  // This call is outside the try block of FinalizeError: a malformed profile is accepted here and
  // rejected only by Finalize.
  table.RegisterProfile(&profile.table);
  EXPECT_EQ(FinalizeError(table), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DispatchProfileCheck,
    testing::Values(
        CheckCase{"no entries",
                  [](Profile& p, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    p.table.entryCount = 0;
                  },
                  "[runtime] Invalid generated indirect dispatch table"},
        CheckCase{"no name",
                  [](Profile& p, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    p.table.name = nullptr;
                  },
                  "[runtime] Invalid generated indirect dispatch table"},
        CheckCase{"address not a multiple of 4",
                  [](Profile& p, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    // The new address leaves a remainder of 2 modulo 4 but stays on page 1 and
                    // between its neighbours, so order and page are still right and only the
                    // alignment can fail.
                    p.entries[1].guestAddress = 0x80001012;
                  },
                  "[runtime] Malformed generated indirect dispatch entry 1 for profile 'base'"},
        CheckCase{"null entry",
                  [](Profile& p, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    p.entries[2].entry = nullptr;
                  },
                  "[runtime] Malformed generated indirect dispatch entry 2 for profile 'base'"},
        CheckCase{"repeated address",
                  [](Profile& p, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    // Now equal to the address of entry 0. The error names the later entry of the
                    // pair.
                    p.entries[1].guestAddress = 0x80001000;
                  },
                  "[runtime] Malformed generated indirect dispatch entry 1 for profile 'base'"},
        CheckCase{"entry listed under the wrong page",
                  [](Profile& p, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    // The segment's first page is 1, so pages[0] covers 0x80001000 to 0x80001FFF.
                    // Pointing it at entry 2 hides entries 0 and 1 from the lookup, and the check
                    // stops at the first of them.
                    p.pages[0] = {2, 1, 0};
                  },
                  "[runtime] Malformed generated indirect dispatch entry 0 for profile 'base'"},
        CheckCase{"target not registered",
                  [](Profile&, FunctionRegistryTable& t) {
                    // The profile itself is well formed here; leaving out 0x80001010 makes the
                    // comparison with the registry fail.
                    t.Register(Base(0x80001000, &F1));
                    t.Register(Base(0x80003000, &F3));
                  },
                  "[runtime] Generated indirect dispatch target 0x80001010 is not registered for profile 'base'"},
        CheckCase{"native winner",
                  [](Profile&, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    // A native at default priority takes the address from the base translation
                    // registered just before, so the winner is no longer the one the profile
                    // describes.
                    t.Register(Base(0x80003000, &F1, 0, 2));
                  },
                  "[runtime] Stale generated indirect dispatch winner at 0x80003000 for profile 'base'"},
        CheckCase{"other entry",
                  [](Profile& p, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    p.entries[0].entry = &F3;
                  },
                  "[runtime] Stale generated indirect dispatch winner at 0x80001000 for profile 'base'"},
        CheckCase{"other mask",
                  [](Profile& p, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    // Bit 30 is missing compared with the registered 0xC0000000. A call through
                    // this record would leave f30 unrestored.
                    p.entries[1].nonvolatileFprMask = 0x80000000;
                  },
                  "[runtime] Stale generated indirect dispatch winner at 0x80001010 for profile 'base'"},
        CheckCase{"save flag set",
                  [](Profile& p, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    p.entries[0].saveGprs = 1;
                  },
                  "[runtime] Stale generated indirect dispatch winner at 0x80001000 for profile 'base'"},
        CheckCase{"mod winner missing from the profile",
                  [](Profile&, FunctionRegistryTable& t) {
                    RegisterMatchingWinners(t);
                    // The comparison also runs from the winners to the profile: this mod is the
                    // sole function at its address, and the profile has no record for it.
                    t.Register(Base(0x80002000, &F1, 0, 1));
                  },
                  "[runtime] Generated indirect dispatch profile 'base' omits translated winner 0x80002000"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return "case" + std::to_string(info.index); });

TEST(DispatchProfile, NativeWinnersOutsideTheProfileAreAllowed) {
  Profile profile;
  FunctionRegistryTable table;
  RegisterMatchingWinners(table);
  TranslatedFunctionInfo native = Base(0x80009000, &F1, 0, 2);
  // The flag makes the registry build a record of its own for this native, beside those of the
  // profile. Being a native, it gets saveGprs = 1.
  native.rawDispatch = 1;
  table.Register(native);
  table.RegisterProfile(&profile.table);
  table.Finalize();
  ASSERT_NE(table.FindRawByAddress(0x80009000), nullptr);
  EXPECT_EQ(table.FindRawByAddress(0x80009000)->saveGprs, 1);
}

TEST(DispatchProfileDeathTest, SecondDifferentProfileOrALateOneIsFatal) {
  Profile first;
  Profile second;
  FunctionRegistryTable table;
  table.RegisterProfile(&first.table);
  table.RegisterProfile(&first.table);  // the same one again is accepted
  // The death test runs the statement in a child process, so the parent's table keeps the first
  // profile.
  EXPECT_DEATH(table.RegisterProfile(&second.table),
               "ERROR: Multiple generated indirect dispatch profiles were linked");
  FunctionRegistryTable frozen;
  frozen.Finalize();
  EXPECT_DEATH(frozen.RegisterProfile(&first.table),
               "ERROR: Generated indirect dispatch table registered after finalization");
}

TEST(BulkRecords, NameAndMaskRules) {
  const BulkTranslatedFunctionRecord unnamed{0x80001000, nullptr, &F1, 0, 0, 0xFFFFFFFF, 0, 7, 1};
  const TranslatedFunctionInfo info = InfoFromBulkRecord(unnamed);
  EXPECT_STREQ(info.name, "");
  EXPECT_EQ(info.nonvolatileFprMask, 0xFFFFC000u) << "bits 0 to 13 cleared";
  EXPECT_EQ(info.tieKey, 7u);
  EXPECT_EQ(info.entry, &F1);
  EXPECT_EQ(info.hostFunction, reinterpret_cast<const void*>(&F1));
  EXPECT_EQ(info.rawDispatch, 1);
  // Same mask bits as in the first record, but the fifth value is 1 instead of 0, and the
  // resulting mask is empty.
  const BulkTranslatedFunctionRecord noMask{0x80001000, "func_80001000", &F1, 0, 1, 0xFFFFFFFF, 0, 0, 0};
  EXPECT_EQ(InfoFromBulkRecord(noMask).nonvolatileFprMask, 0u);
}
}  // namespace
