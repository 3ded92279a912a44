/*
 * Exercises the process-wide lists through which mods announce initialisers, overlay folders, a
 * Riivolution document with option choices, and reserved guest memory. Registration filters its
 * input: null or empty values are dropped, and a repeat is merged, replaces the older entry or,
 * for initialisers, is kept as a second run. Where a list may already hold entries, the tests
 * compare with the size found at the start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "hle/mods/memory_reservations.h"
#include "hle/mods/mod_initializers.h"
#include "hle/mods/riivolution_registrations.h"
#include "support/death_test_style.h"
#include "support/fresh_process.h"

namespace {
int g_runs = 0;
void CountRun() { ++g_runs; }

// The lists run once per process, so each case runs in a child.
TEST(ModInitializers, RunOnceAndPrintTheirCount) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // The same function registered twice runs twice, and null is not counted. The registration after
  // the first run comes too late: the second run neither calls it nor prints, which the anchored
  // pattern checks as well.
  EXPECT_EXIT(
      {
        RecompMod::RegisterMemoryInitializer(&CountRun);
        RecompMod::RegisterMemoryInitializer(&CountRun);
        RecompMod::RegisterMemoryInitializer(nullptr);
        RecompMod::RunMemoryInitializers();
        RecompMod::RegisterMemoryInitializer(&CountRun);
        RecompMod::RunMemoryInitializers();
        RecompMod::RunPostRelInitializers();  // empty: no line
        std::exit(g_runs == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^\\[mod\\] Ran 2 recomp mod memory initializer\\(s\\)\n$");
  // A new child starts with g_runs at 0 again, so one run gives 1.
  EXPECT_EXIT(
      {
        RecompMod::RegisterPostRelInitializer(&CountRun);
        RecompMod::RunPostRelInitializers();
        std::exit(g_runs == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^\\[mod\\] Ran 1 recomp mod post-REL initializer\\(s\\)\n$");
}

// The registries live for the process, and only grow: each case below runs in a fresh one.
TEST(ModOverlayRoots, KeepOneNormalisedEntryPerPath) {
  test_support::ExpectPassesInAFreshProcess([] {
    const size_t before = RecompMod::DvdOverlayRoots().size();
    RecompMod::RegisterDvdOverlayRoot("");
    RecompMod::RegisterDvdOverlayRoot("/abs/registry-test/./x");
    RecompMod::RegisterDvdOverlayRoot("/abs/registry-test/x");
    RecompMod::RegisterDvdOverlayRoot("registry-test-rel/x");
    RecompMod::RegisterDvdOverlayRoot("registry-test-rel/./x");
    const auto& roots = RecompMod::DvdOverlayRoots();
    // Five calls leave two entries: the empty path is dropped, and "/./x" equals "/x" once
    // normalised.
    ASSERT_EQ(roots.size(), before + 2);
    EXPECT_EQ(roots[before], std::filesystem::path("/abs/registry-test/x"));
    EXPECT_TRUE(roots[before + 1].is_absolute());
    EXPECT_EQ(roots[before + 1].filename(), "x");
  });
}

TEST(ModRiivolutionRegistrations, LastDocumentAndChoiceWin) {
  test_support::ExpectPassesInAFreshProcess([] {
    RecompMod::RegisterRiivolutionXml("first.xml");
    // Empty and null leave the earlier document in place.
    RecompMod::RegisterRiivolutionXml("");
    RecompMod::RegisterRiivolutionXml(nullptr);
    RecompMod::RegisterRiivolutionXml("second.xml");
    EXPECT_EQ(RecompMod::RiivolutionXml(), "second.xml");

    const size_t before = RecompMod::RiivolutionOptionSelections().size();
    RecompMod::RegisterRiivolutionOption("", "RegistrySpeed", 2);
    RecompMod::RegisterRiivolutionOption(nullptr, "RegistrySpeed", 3);
    RecompMod::RegisterRiivolutionOption("S", nullptr, 1);
    RecompMod::RegisterRiivolutionOption("S", "", 1);
    RecompMod::RegisterRiivolutionOption("S", "RegistrySpeed", 1);
    const auto& selections = RecompMod::RiivolutionOptionSelections();
    // A null section counts as the empty one, so choice 3 overwrites 2 in the same entry. Of the
    // three calls for "S", the two without an option name add nothing.
    ASSERT_EQ(selections.size(), before + 2);
    EXPECT_EQ(selections[before].section, "");
    EXPECT_EQ(selections[before].choice, 3u);
    EXPECT_EQ(selections[before + 1].section, "S");
  });
}

TEST(ModMemoryReservations, IgnoreEmptyRangesAndDuplicates) {
  test_support::ExpectPassesInAFreshProcess([] {
    const size_t before = RecompMod::MemoryReservations().size();
    RecompMod::RegisterMemoryReservation(0x81200000, 0x81200000, "empty");
    RecompMod::RegisterMemoryReservation(0x81300000, 0x81200000, "inverted");
    RecompMod::RegisterMemoryReservation(0x81200000, 0x81300000, "registry test");
    RecompMod::RegisterMemoryReservation(0x81200000, 0x81300000, "registry test");
    RecompMod::RegisterMemoryReservation(0x81200000, 0x81300000, "other name");
    // Start equal to end and start above end are both ignored. The exact repeat is dropped, but
    // the same bounds under another name count as a second entry.
    EXPECT_EQ(RecompMod::MemoryReservations().size(), before + 2);
  });
}
}  // namespace
