// Regions, mirrors and guest-range resolution over the console's default layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "memory/guest_flat.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "memory/memory_tables.h"
#include "support/guest_cpu_fixture.h"
#include "support/text_order.h"
#include "support/death_test_style.h"

namespace {
// Every in-process test uses the default layout; a re-initialisation with it zeroes guest memory.
class DefaultLayout : public ::testing::Test {
 protected:
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
};

// This reads through the flat view without the page table, so a test can compare both ways to the
// same memory. The memcpy allows addresses that are not aligned.
uint32_t ReadFlat32(uint32_t guestAddr) {
  uint32_t raw;
  std::memcpy(&raw, GuestFlat::FlatPointer(guestAddr), sizeof(raw));
  return __builtin_bswap32(raw);
}

// The positions matter as well as the contents: RefusesASecondLayout changes the entry at index 7
// by number.
TEST_F(DefaultLayout, RecordsTheEightRegionsInOrder) {
  const std::vector<Memory::RegionConfig> regions = Memory::DescribeRegions();
  ASSERT_EQ(regions.size(), 8u);
  EXPECT_EQ(regions[0].name, "MEM1_PHYS");
  EXPECT_EQ(regions[6].name, "MEM1_KAMEK_OVERLAY");
  EXPECT_EQ(regions[7].base, 0xE0000000u);
  EXPECT_EQ(regions[7].size, 0x101000u);
}

// A value is written through one form of an address and must appear at the other two forms of the
// same bank.
struct MirrorCase {
  uint32_t written;
  uint32_t seenAt[2];
};

// Each mirror is read through the table and through the flat view, since the two could be mapped
// differently. The last case sits in the final eight bytes of MEM2, so a view that is too short
// would show there.
TEST_F(DefaultLayout, MirrorsShareTheirBank) {
  const MirrorCase cases[] = {
      {0x80001000, {0x00001000, 0xC0001000}},
      {0x90000010, {0x10000010, 0xD0000010}},
      {0x00400000, {0x80400000, 0xC0400000}},
      {0xD7FFFFF8, {0x17FFFFF8, 0x97FFFFF8}},
  };
  for (const MirrorCase& c : cases) {
    Memory::Write32(c.written, 0xA1B2C3D4);
    for (const uint32_t mirror : c.seenAt) {
      EXPECT_EQ(Memory::Read32(mirror), 0xA1B2C3D4u) << std::hex << c.written << " at " << mirror;
      EXPECT_EQ(ReadFlat32(mirror), 0xA1B2C3D4u) << "flat view " << std::hex << mirror;
    }
  }
}

// 0x81800000 follows directly on MEM1 but has a store of its own. 0x90000000 is not written, so
// any value other than zero there would be a write that leaked from another region.
TEST_F(DefaultLayout, DistinctRegionsDoNotAlias) {
  Memory::Write32(0x80000000, 0x11111111);
  Memory::Write32(0x81800000, 0x22222222);
  Memory::Write32(0xE0000000, 0x33333333);
  EXPECT_EQ(Memory::Read32(0x80000000), 0x11111111u);
  EXPECT_EQ(Memory::Read32(0x81800000), 0x22222222u);
  EXPECT_EQ(Memory::Read32(0x90000000), 0u);
  EXPECT_EQ(Memory::Read32(0xE0000000), 0x33333333u);
}

// One word lies in MEM1 and one is the last word of the region at 0xE0000000, so zeroing must
// cover the separate stores to their ends. The flat read checks the physical mirror of the first
// word.
TEST_F(DefaultLayout, SameLayoutReinitialiseZeroesMemory) {
  Memory::Write32(0x80123450, 0xDEADBEEF);
  Memory::Write32(0xE0100FFC, 0xCAFEF00D);
  Memory::Init(Memory::Config::WiiDefaults());
  EXPECT_EQ(Memory::Read32(0x80123450), 0u);
  EXPECT_EQ(Memory::Read32(0xE0100FFC), 0u);
  EXPECT_EQ(ReadFlat32(0x00123450), 0u);
}

// The index is the address shifted right by 20, so 0x817 stands for 0x81700000 to 0x817FFFFF. A
// non-zero bias lets an access that starts in a MiB run over its end unchecked, so the entry must
// stay zero where the next MiB is absent or belongs to another store.
TEST_F(DefaultLayout, FullPageBiasOnlyWhereTheNextMiBContinues) {
  using MemoryInline::g_fullPageBias;
  EXPECT_NE(g_fullPageBias[0x800], 0u);
  EXPECT_NE(g_fullPageBias[0x816], 0u);
  EXPECT_EQ(g_fullPageBias[0x817], 0u);  // the overlay behind MEM1 is another store
  EXPECT_EQ(g_fullPageBias[0x017], 0u);  // MEM1's physical view ends there
  EXPECT_NE(g_fullPageBias[0xE00], 0u);  // 0xE01 holds 0x1000 bytes
  EXPECT_EQ(g_fullPageBias[0xE01], 0u);
  EXPECT_EQ(g_fullPageBias[0xFFF], 0u);
}

struct RangeCase {
  uint32_t address;
  uint64_t length;
  bool resolves;
};

// The last case ends at 0x100000000, which does not fit in 32 bits; a wrapped end must not make
// the range look valid. The lengths of a whole region are longer than one MiB entry can answer
// for.
TEST_F(DefaultLayout, ContainsAtRegionEdges) {
  const RangeCase cases[] = {
      {0x817FFFFC, 4, true},           // through the page table
      {0x817FFFFD, 4, false},          // runs into the overlay's separate store
      {0xE0100FFC, 4, true},           // ends exactly at 0xE0101000
      {0xE0100FFE, 4, false},          // 2 bytes past the locked cache
      {0x80000000, 0x01800000, true},  // all of MEM1, through the region list
      {0x80000000, 0x01800001, false},
      {0x81800000, 0x00200000, true},
      {0x20000000, 4, false},
      {0xCC000000, 4, false},
      {0xFFFFFFFC, 4, false},
  };
  for (const RangeCase& c : cases) {
    EXPECT_EQ(Memory::Contains(c.address, c.length), c.resolves) << std::hex << c.address << "+" << c.length;
  }
}

// All three forms of the address must give the same host pointer, so code that holds one sees
// writes made through the others.
TEST_F(DefaultLayout, GetPointerResolvesIntoTheAliasViewOfItsBank) {
  uint8_t* cached = Memory::GetPointer(0x80001234);
  EXPECT_EQ(cached, Memory::GetPointer(0x00001234));
  EXPECT_EQ(cached, Memory::GetPointer(0xC0001234, 8));
  EXPECT_NE(reinterpret_cast<uintptr_t>(cached) - GuestFlat::kFlatBase, 0x80001234u);  // not the flat view
  // A range over the whole bank is resolved through the region list and not through one table
  // entry, yet it must land in the same view, or pointers from the two paths would not compare
  // equal.
  EXPECT_EQ(Memory::GetPointer(0x80000000, 0x01800000) + 0x1234, cached);
}

// The report goes out before the exception, so it is there even when a caller catches the
// exception and goes on. With no context current it says ctx=(null) and has no registers.
TEST_F(DefaultLayout, UnresolvedPointerReportsThenThrows) {
  const CpuContextScope noContext(nullptr);  // whatever a test before this one left current
  ::testing::internal::CaptureStderr();
  try {
    Memory::GetPointer(0x20000000, 4);
    ADD_FAILURE() << "no exception";
  } catch (const Memory::AccessViolation& error) {
    EXPECT_EQ(error.address, 0x20000000u);
    EXPECT_EQ(error.length, 4u);
    EXPECT_EQ(error.reason, "no mapped region");
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[memory] AccessViolation ctx=(null) addr=0x20000000 len=4 reason=no mapped region\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[memory] host stack at first invalid guest access:"), std::string::npos);
}

// With a context the record also carries guest registers, and the CPU dump comes between the
// record and the host stack.
TEST_F(DefaultLayout, UnresolvedPointerWithAContextDumpsItsRegisters) {
  CpuContext ctx = ZeroedGuestContext();
  ctx.pc = 0x80006900;
  ctx.lr = 0x80006914;
  ctx.r[5] = 0x1234ABCD;
  const CpuContextScope scope(&ctx);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(Memory::GetPointer(0x20000000, 4), Memory::AccessViolation);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ContainsInOrder(std::vector<std::string>{
                  "[memory] AccessViolation ctx=",
                  " pc=0x80006900 active=0x0 lr=0x80006914 r1=0x80400000 r8=0x0 r9=0x0 r12=0x0 r30=0x0 r31=0x0 "
                  "addr=0x20000000 len=4 reason=no mapped region\n",
                  "[memory] ===== DUMPING CPU STATE =====\n",
                  "[runtime] PC=0x80006900 LR=0x80006914 ",
                  "[runtime] GPR00-07: r00=0x00000000 r01=0x80400000 r02=0x00000000 r03=0x00000000 "
                  "r04=0x00000000 r05=0x1234ABCD",
                  "[memory] host stack at first invalid guest access:\n",
              }));
}

// The exact counts need a miss counter that has started afresh, although other tests in this
// process cause misses too. The first 16 misses get a stack and the first 256 a line; the 256th is
// at 0x20000000 + 4 * 255 = 0x200003FC. Out of 600 misses, the total passes 512 once, so one count
// line appears.
TEST_F(DefaultLayout, UnresolvedPointersPastTheSixteenthAreReportedInOneLineThenCounted) {
  const CpuContextScope noContext(nullptr);
  ::testing::internal::CaptureStderr();
  for (uint32_t i = 0; i < 600; ++i) {
    EXPECT_THROW(Memory::GetPointer(0x20000000 + 4 * i, 4), Memory::AccessViolation);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  auto count = [&log](const std::string& text) {
    int n = 0;
    // The search goes on one character after each match, so it moves forward and ends at npos.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("[memory] host stack at first invalid guest access:\n"), 16);
  // This counts the 16 full reports as well, since each of them starts with the same one-line
  // record.
  EXPECT_EQ(count("reason=no mapped region\n"), 256);
  EXPECT_NE(log.find("[memory] AccessViolation ctx=(null) addr=0x200003fc len=4 reason=no mapped region\n"),
            std::string::npos);
  EXPECT_EQ(count("[memory] further misses log the one-line record only, and past 256 a count\n"), 1);
  EXPECT_EQ(count("[memory] 512 guest ranges no region holds so far\n"), 1);
  EXPECT_EQ(count("0x20000400 len=4"), 0) << "the 257th is only counted";
}

// Asking is not an access: a caller may probe for a range and expect false, so a miss here must
// not log as GetPointer does.
TEST_F(DefaultLayout, ContainsPrintsNothing) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Memory::Contains(0x20000000, 4));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The read must throw and not use an entry left in the page tables. Later tests in this process
// get their regions back from the Init in SetUp.
TEST_F(DefaultLayout, ResetForgetsRegionsAndTables) {
  Memory::Reset();
  EXPECT_TRUE(Memory::DescribeRegions().empty());
  EXPECT_FALSE(Memory::Contains(0x80000000, 4));
  EXPECT_THROW(Memory::Read32(0x80000000), Memory::AccessViolation);
}

// The mirrors of MEM1 give 1 and those of MEM2 give 2, which is how they come to share a store; 0
// is for a region with its own. 0x01800000 and 0x81800000 lie just past MEM1 and so give 0. No
// Init is needed, as the answer depends on the base only.
TEST(BackingStoreKind, DecidedFromTheBaseAlone) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {0x00000000, 1}, {0x017F0000, 1}, {0x80000000, 1}, {0xC1700000, 1}, {0x81800000, 0},
      {0x10000000, 2}, {0x97FF0000, 2}, {0xD0000000, 2}, {0xE0000000, 0}, {0x01800000, 0},
  };
  for (const auto& [base, kind] : cases) EXPECT_EQ(Memory::BackingStoreKind(base), kind) << std::hex << base;
}

// The mapping is once per process: these run in a fresh process each.
class FreshRegionsProcess : public ::testing::Test {
 protected:
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};
};

// Eight regions need only four stores: three views share MEM1, three share MEM2, and the overlay
// and the region at 0xE0000000 have one each.
TEST_F(FreshRegionsProcess, DefaultLayoutAnnouncesItself) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[memory\\] guest address space reserved at 0x100000000000 \\(8 regions, 4 backing stores\\)");
}

// The base is a multiple of 32 KiB but not of 64 KiB. Exit code 3 sets the expected refusal apart
// from a layout that was accepted, which would exit with 0, and the text is printed because the
// match is made on stderr.
TEST_F(FreshRegionsProcess, RefusesABaseThatIsNot64KiBAligned) {
  EXPECT_EXIT(
      {
        try {
          Memory::Init(Memory::Config{{{"ODD", 0x80008000, 0x10000}}});
        } catch (const std::runtime_error& error) {
          std::fprintf(stderr, "%s\n", error.what());
          std::exit(3);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "Guest region base 0x80008000 is not 64 KiB aligned; the flat mapping cannot place it\\.");
}

// Only one size differs, from 0x101000 to 0x2000, while names, bases and the number of regions
// stay the same. The layouts must therefore be compared by size too.
TEST_F(FreshRegionsProcess, RefusesASecondLayout) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        Memory::Config other = Memory::Config::WiiDefaults();
        other.regions[7].size = 0x2000;
        try {
          Memory::Init(other);
        } catch (const std::runtime_error& error) {
          std::fprintf(stderr, "%s\n", error.what());
          std::exit(3);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(3),
      "The flat guest address space is mapped once per process; a second Memory::Init requested a different region "
      "layout\\. Restart the process instead of remapping\\.");
}

// The region runs from 0x80010000 to 0x80110000. It starts inside MiB 0x800, so that table entry
// stays empty and accesses there are found through the region list. MiB 0x801 holds the remaining
// 0x10000 bytes, which is the expected length. The word at 0x8000FFFC, just before the region,
// must not resolve.
TEST_F(FreshRegionsProcess, RegionAlignedTo64KiBReachesItsFirstMiBThroughTheList) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config{{{"ODD", 0x80010000, 0x100000}}});
        const bool listOnly = MemoryInline::g_pageTable[0x800].host == nullptr &&
                              MemoryInline::g_pageTable[0x801].length == 0x10000;
        Memory::Write32(0x80010000, 0x01020304);
        Memory::Write32(0x8010FFFC, 0x05060708);
        const bool ok = listOnly && Memory::Read32(0x80010000) == 0x01020304 &&
                        Memory::Read32(0x8010FFFC) == 0x05060708 && !Memory::Contains(0x8000FFFC, 4);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The empty region stays in the recorded list, so that has two entries, but it is left out of the
// counts that the mapping announces.
TEST_F(FreshRegionsProcess, ZeroSizedRegionGetsNoView) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config{{{"MEM1", 0x80000000, 0x100000}, {"EMPTY", 0x90000000, 0}}});
        const auto regions = Memory::DescribeRegions();
        std::exit(regions.size() == 2 && regions[1].size == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\\(1 regions, 1 backing stores\\)");
}
}  // namespace
