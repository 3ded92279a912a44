// The winner rule, duplicates, freezing and the lookups of the function registry.
#include <gtest/gtest.h>

#include <string>

#include "cpu/function_registry_table.h"

namespace {
void EntryA(CpuContext*) {}
void EntryB(CpuContext*) {}

// Priority 0 stands for the default of the kind, which is 10000 for a native. The default
// arguments let a case spell out just the fields that decide it.
TranslatedFunctionInfo Info(uint32_t addr, const char* name, uint8_t kind, uint32_t priority = 0, uint64_t tieKey = 0,
                            GuestEntry entry = &EntryA) {
  return {addr, name, tieKey, priority, 0, nullptr, entry, 0, kind};
}

struct WinnerCase {
  const char* what;
  TranslatedFunctionInfo first;
  TranslatedFunctionInfo second;
  const char* winner;
  // 1 when the second registration displaces the first, 0 when the first one stays.
  uint64_t takeOvers;
};

void PrintTo(const WinnerCase& c, std::ostream* os) { *os << c.what; }

class RegistryWinner : public testing::TestWithParam<WinnerCase> {};

TEST_P(RegistryWinner, PicksTheRuleWinnerWhateverTheOrder) {
  const WinnerCase& c = GetParam();
  FunctionRegistryTable table;
  // The order matters for the count and for full ties, so each case fixes which of the two comes
  // first. The winner must already be visible before Finalize.
  table.Register(c.first);
  table.Register(c.second);
  ASSERT_NE(table.FindByAddress(0x80001000), nullptr);
  EXPECT_STREQ(table.FindByAddress(0x80001000)->name, c.winner);
  EXPECT_EQ(table.takeOverCount(), c.takeOvers);
  // Finalize rebuilds the address index from the registrations, so the same rule has to give the
  // same winner a second time.
  table.Finalize();
  EXPECT_STREQ(table.FindByAddress(0x80001000)->name, c.winner) << "the rebuilt index agrees";
}

// Shared by both registrations of each case; it must equal the literal address that the test body
// looks up.
constexpr uint32_t A = 0x80001000;
// The rule compares priority first, then kind order, then tie key, and a full tie keeps the
// earlier one. A native's default of 10000 beats base 9999 but loses to base 20000. Against a mod
// at 10000 the priorities are equal and kind order decides. 0x80000000 would be negative if
// compared as signed and would lose to 5. Kind 3 ranks like base, which leaves the tie key or the
// order to decide.
INSTANTIATE_TEST_SUITE_P(
    Rules, RegistryWinner,
    testing::Values(
        WinnerCase{"native default beats base default", Info(A, "base", 0), Info(A, "native", 2), "native", 1},
        WinnerCase{"native default beats base 9999", Info(A, "base", 0, 9999), Info(A, "native", 2), "native", 1},
        WinnerCase{"base 20000 beats native default", Info(A, "base", 0, 20000), Info(A, "native", 2), "base", 0},
        WinnerCase{"native beats mod 10000 on kind order", Info(A, "native", 2), Info(A, "mod", 1, 10000), "native",
                   0},
        WinnerCase{"mod default beats base default", Info(A, "base", 0), Info(A, "mod", 1), "mod", 1},
        WinnerCase{"mod 50 loses to base 60", Info(A, "base", 0, 60), Info(A, "mod", 1, 50), "base", 0},
        WinnerCase{"priority compares unsigned", Info(A, "low", 0, 5), Info(A, "high", 0, 0x80000000u), "high", 1},
        WinnerCase{"larger tie key wins when it comes first", Info(A, "big", 0, 0, 9), Info(A, "small", 0, 0, 3),
                   "big", 0},
        WinnerCase{"larger tie key wins when it comes second", Info(A, "small", 0, 0, 3), Info(A, "big", 0, 0, 9),
                   "big", 1},
        WinnerCase{"kind 3 is unknown, priority 0, order 0: earlier wins", Info(A, "first", 3), Info(A, "second", 0),
                   "first", 0},
        WinnerCase{"kind 3 with a larger tie key beats base", Info(A, "base", 0), Info(A, "odd", 3, 0, 1), "odd",
                   1}),
    [](const testing::TestParamInfo<WinnerCase>& info) { return "case" + std::to_string(info.index); });

TEST(Registry, ExactDuplicateIsLoggedOnceAndDropped) {
  FunctionRegistryTable table;
  table.Register(Info(0x80002000, "func_80002000", 0, 0, 0, &EntryA));
  testing::internal::CaptureStderr();
  // Address, kind, priority and tie key are equal, which makes this a duplicate even though name
  // and entry differ. The log line names the dropped registration, not the one that stays.
  table.Register(Info(0x80002000, "func_80002000_again", 0, 0, 0, &EntryB));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[runtime] Duplicate base translated registration for func_80002000_again (0x80002000) ignored\n");
  EXPECT_EQ(table.FindByAddress(0x80002000)->entry, &EntryA);
  EXPECT_EQ(table.FindNearestByAddress(0x80002000)->entry, &EntryA);
}

TEST(Registry, UnknownKindIsNamedInTheDuplicateLine) {
  FunctionRegistryTable table;
  table.Register(Info(0x80002000, "x", 3));
  testing::internal::CaptureStderr();
  // Kind 3 has no label of its own, so the line says "unknown"; the registration is still handled
  // like any other duplicate.
  table.Register(Info(0x80002000, "y", 3));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Duplicate unknown registration for y"), std::string::npos);
}

TEST(Registry, DefaultAndExplicitDefaultPriorityAreDuplicates) {
  FunctionRegistryTable table;
  table.Register(Info(0x80002000, "implicit", 2, 0));
  testing::internal::CaptureStderr();
  // The implicit 0 is resolved to 10000 before the comparison, so both natives have the same rank
  // and the second is dropped instead of taking over.
  table.Register(Info(0x80002000, "explicit", 2, 10000));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Duplicate native"), std::string::npos);
}

TEST(Registry, FinalizeTwiceRepeatsTheTakeOverLineOnly) {
  FunctionRegistryTable table;
  table.Register(Info(A, "base", 0));
  table.Register(Info(A, "native", 2));
  testing::internal::CaptureStderr();
  table.Finalize();
  // A second Finalize is allowed and repeats the summary. The count stays at 1, so rebuilding the
  // index does not count the same takeover again.
  table.Finalize();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[runtime] 1 registration(s) took over an address by priority\n"
            "[runtime] 1 registration(s) took over an address by priority\n");
  EXPECT_TRUE(table.frozen());
}

TEST(RegistryDeathTest, RegistrationAfterFinalizeIsFatal) {
  FunctionRegistryTable table;
  table.Finalize();
  // The brackets are escaped because the expected text is a regular expression. The six-digit
  // address shows that the message prints it without leading zeros.
  EXPECT_DEATH(table.Register(Info(0x80abc0, "late", 0)),
               "\\[runtime\\] ERROR: Attempted to register function after registry was finalized: 0x80abc0 'late'");
}

TEST(Registry, RawLookupIsNullUntilFinalizeThenCarriesTheSaveDecision) {
  FunctionRegistryTable table;
  TranslatedFunctionInfo native = Info(0x80003000, "native", 2);
  native.rawDispatch = 1;
  // The low 14 bits must be gone from the record: 0xFFFFFFFF becomes 0xFFFFC000, which selects f14
  // to f31.
  native.nonvolatileFprMask = 0xFFFFFFFF;
  TranslatedFunctionInfo loadContext = Info(kGuestLoadContextAddress, "load", 2);
  // Also a native with the flag, so its saveGprs of 0 below can only come from its address.
  loadContext.rawDispatch = 1;
  TranslatedFunctionInfo base = Info(0x80003100, "base", 0);
  base.rawDispatch = 1;
  table.Register(native);
  table.Register(loadContext);
  table.Register(base);
  TranslatedFunctionInfo noFlag = Info(0x80003200, "noflag", 2);
  table.Register(noFlag);
  // Raw records are built by Finalize, so even a flagged native has none yet.
  EXPECT_EQ(table.FindRawByAddress(0x80003000), nullptr);
  table.Finalize();
  const RawDispatchRecord* record = table.FindRawByAddress(0x80003000);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->saveGprs, 1);
  EXPECT_EQ(record->nonvolatileFprMask, 0xFFFFC000u);
  ASSERT_NE(table.FindRawByAddress(kGuestLoadContextAddress), nullptr);
  EXPECT_EQ(table.FindRawByAddress(kGuestLoadContextAddress)->saveGprs, 0);
  EXPECT_NE(table.FindRawByAddress(0x80003100), nullptr) << "without a profile, translated winners get records";
  EXPECT_EQ(table.FindRawByAddress(0x80003200), nullptr) << "no raw-dispatch flag, no record";
}

TEST(Registry, HostAddressLookupCoversUpToTheNextFunctionAndTheLastSpan) {
  FunctionRegistryTable table;
  // Supplies host addresses to search for; the bytes are not run or read. Being static, the array
  // keeps one address for the whole test.
  alignas(16) static const char code[0x100] = {};
  TranslatedFunctionInfo low = Info(0x80004000, "low", 0);
  low.hostFunction = &code[0x10];
  TranslatedFunctionInfo high = Info(0x80004100, "high", 0);
  high.hostFunction = &code[0x80];
  // Registered in descending host order, so the lookup cannot rely on registration order.
  table.Register(high);
  table.Register(low);
  // Works on integers, so the offsets below may go far beyond the 0x100 bytes of the array without
  // touching memory.
  const auto at = [&](size_t offset) {
    return table.FindByHostAddress(reinterpret_cast<uint64_t>(&code[0]) + offset);
  };
  EXPECT_FALSE(at(0x0f).has_value());
  EXPECT_STREQ(at(0x10)->name, "low");
  EXPECT_STREQ(at(0x7f)->name, "low");
  EXPECT_STREQ(at(0x80)->name, "high");
  // No function follows "high", so its span is capped at 0x40000 bytes: 0x3ffff is the last offset
  // inside and 0x40000 the first outside.
  EXPECT_STREQ(at(0x80 + 0x3ffff)->name, "high");
  EXPECT_FALSE(at(0x80 + 0x40000).has_value());
}

TEST(Registry, NearestByAddressIsTheEarliestAtTheClosestAddressWinnerOrNot) {
  FunctionRegistryTable table;
  table.Register(Info(0x80005000, "early_base", 0));
  // Wins the address on priority, which makes the winner and the earliest registration two
  // different functions.
  table.Register(Info(0x80005000, "later_native", 2));
  table.Register(Info(0x80005100, "next", 0));
  // The search only goes downwards: 0x80004ffc is 4 bytes below the lowest function and finds
  // nothing.
  EXPECT_FALSE(table.FindNearestByAddress(0x80004ffc).has_value());
  EXPECT_STREQ(table.FindNearestByAddress(0x80005000)->name, "early_base");
  // 0x800050fc is just 4 bytes from "next" but 0xfc above 0x80005000, and still resolves to the
  // lower one.
  EXPECT_STREQ(table.FindNearestByAddress(0x800050fc)->name, "early_base");
  EXPECT_STREQ(table.FindNearestByAddress(0x80005104)->name, "next");
  table.Finalize();
  // The two lookups disagree on purpose: this one returns the winner, while the nearest search
  // keeps the earliest registration after Finalize too.
  EXPECT_STREQ(table.FindByAddress(0x80005000)->name, "later_native");
  EXPECT_STREQ(table.FindNearestByAddress(0x80005004)->name, "early_base");
}
}  // namespace
