/*
 * Checks the registry of guest code ranges and the guard that stops stores into them. Registering
 * a range adds it, together with cached and uncached mirrors where it has them, and marks guard
 * pages at three sizes. A store that overlaps a range ends in SIGABRT with a report on stderr, and
 * one beside it returns. The registry is process-wide, so the cases run in death-test children
 * that set up memory before they register.
 */
#include "hle/mods/executable_write_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory/executable_pages.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/death_test_style.h"

namespace {
using Names = std::vector<std::pair<uint32_t, std::string>>;

// What registering [start, end) adds, as (start, name) pairs, in a child that exits 0 when it matches.
void ExpectRanges(uint32_t start, uint32_t end, const std::string& name, const Names& expected) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(start, end, name);
        Names seen;
        for (const RecompMod::ExecutableRange& range : RecompMod::ExecutableRanges()) {
          // Exit code 2 sets a mirror of the wrong length apart from a wrong start, name, order or
          // count, which gives 1.
          if (range.end - range.start != end - start) std::exit(2);
          seen.emplace_back(range.start, range.name);
        }
        std::exit(seen == expected ? 0 : 1);
      },
      testing::ExitedWithCode(0), "")
      << std::hex << start;
}

TEST(ExecutableRanges, MirrorIntoTheCachedAndUncachedViews) {
  // An empty name is replaced by the bounds as text. The cached view of 0x80004000 is that same
  // address, so it is listed twice, once as given and once as the mirror.
  ExpectRanges(0x80004000, 0x80008000, "",
               {{0x80004000, "0x80004000-0x80008000"},
                {0x80004000, "0x80004000-0x80008000 [cached]"},
                {0xC0004000, "0x80004000-0x80008000 [uncached]"}});
  ExpectRanges(0x00004000, 0x00008000, "low",
               {{0x00004000, "low"}, {0x80004000, "low [cached]"}, {0xC0004000, "low [uncached]"}});
  // The range crosses 0x01800000, where the 24 MiB of MEM1 end, and gets no mirrors.
  ExpectRanges(0x017FF000, 0x01801000, "straddle", {{0x017FF000, "straddle"}});
  ExpectRanges(0xD0001000, 0xD0002000, "mem2", {{0xD0001000, "mem2"}, {0x90001000, "mem2 [cached]"}, {0xD0001000, "mem2 [uncached]"}});
}

TEST(ExecutableRanges, MarkTheirPagesAtThreeSizes) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // Indexes are the address shifted right by 12, 16 and 20 bits: 0x8001F000 gives pages 0x8001F,
  // 0x8001 and 0x800. The end is exclusive, so page 0x80021 stays clear, and mid page 0xC001 is
  // marked through the uncached mirror. A store to 0x80030000 falls in the marked coarse page
  // 0x800 and still passes, as no range holds it.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x8001F000, 0x80021000, "code");
        using namespace RecompMod;
        const bool marked = g_executableWriteGuardPages[0x8001F] && g_executableWriteGuardPages[0x80020] &&
                            !g_executableWriteGuardPages[0x80021] && g_executableWriteGuardMidPages[0x8001] &&
                            g_executableWriteGuardMidPages[0x8002] && !g_executableWriteGuardMidPages[0x8003] &&
                            g_executableWriteGuardMidPages[0xC001] && g_executableWriteGuardCoarsePages[0x800] &&
                            !g_executableWriteGuardCoarsePages[0x801];
        std::exit(marked && !HandleExecutableWrite(0x80030000, 4, 0) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ExecutableRanges, StoresBesideARangePassAndOverlappingOnesStop) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // One byte at 0x80003FFF stops short of the range, zero bytes touch nothing, and 0x80008000 is
  // the exclusive end. Four bytes from 0x80003FFD reach 0x80004000 with the last one, which is
  // enough to abort.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x80004000, 0x80008000, "code");
        const bool passed = !RecompMod::HandleExecutableWrite(0x80003FFF, 1, 0) &&
                            !RecompMod::HandleExecutableWrite(0x80004000, 0, 0) &&
                            !RecompMod::HandleExecutableWrite(0x80008000, 4, 0);
        if (!passed) std::exit(1);
        RecompMod::HandleExecutableWrite(0x80003FFD, 4, 0xAB);
        std::exit(1);
      },
      testing::KilledBySignal(SIGABRT),
      testing::AllOf(testing::HasSubstr("[mod] FATAL unsupported executable write\n  address: 0x80003FFD\n"
                                        "  value:   0x00000000000000AB\n  width:   4\n"
                                        "  range:   0x80004000-0x80008000 code\n  caller pc: unavailable\n"
                                        "  reason: executable runtime writes are forbidden\n"),
                     testing::Not(testing::HasSubstr("registers could not be dumped"))));
}

TEST(ExecutableRanges, CheckHasNoStaticRelAllowance) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // The store at 0x80003000 must return, or the report would name that address. The one at
  // 0x80004000 must abort although the range's name speaks of StaticR.rel; reaching exit(0) fails
  // the test.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x80004000, 0x80008000, "StaticR.rel text");
        RecompMod::CheckExecutableWrite(0x80003000, 4, 0);
        RecompMod::CheckExecutableWrite(0x80004000, 4, 0);
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), "address: 0x80004000\n");
}
}  // namespace
