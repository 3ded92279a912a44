// Faults of flat-form accesses: zero-filled unmapped blocks, fatal MMIO accesses, deferred reads,
// and the shutdown summary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory/deferred_reads.h"
#include "memory/guest_flat.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/guest_cpu_fixture.h"
#include "support/substring_count.h"
#include "support/text_order.h"
#include "support/death_test_style.h"

namespace {
// Guest words are big-endian, hence the swap after the load. The access goes straight to the flat
// address with no region lookup first, so an unmapped, deferred or MMIO address shows up as a host
// fault, which is what these tests are after.
uint32_t LoadFlat32(uint32_t guestAddr) {
  // Volatile: the load must happen even when its value is unused.
  return __builtin_bswap32(*reinterpret_cast<volatile const uint32_t*>(GuestFlat::FlatPointer(guestAddr)));
}

// The value is swapped before the store, so LoadFlat32 gives it back unchanged. Volatile keeps
// stores that a test makes only for their fault.
void StoreFlat32(uint32_t guestAddr, uint32_t value) {
  *reinterpret_cast<volatile uint32_t*>(GuestFlat::FlatPointer(guestAddr)) = __builtin_bswap32(value);
}

// The threadsafe style runs the test binary again for each death test. The child therefore starts
// with no layout mapped and with fault counters at zero, whatever ran before in the parent.
class FreshFaultProcess : public ::testing::Test {
 protected:
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};
};

// The context of the scenarios' constructor, as translated code leaves it at a load or store.
CpuContext ConstructorContext() {
  CpuContext ctx = ZeroedGuestContext();
  // These values are distinct so that the reports can be checked for them. The r1 of 0x80400000
  // that the reports also show is not set here; it comes from ZeroedGuestContext.
  ctx.pc = 0x80006900;
  ctx.lr = 0x80006914;
  ctx.r[5] = 0x1234ABCD;
  return ctx;
}

// The text stops at r05, so the rest of the register row is not compared. It is searched for as
// plain text, not as a regular expression, so its brackets are not escaped.
constexpr const char* kConstructorRegisters =
    "[runtime] GPR00-07: r00=0x00000000 r01=0x80400000 r02=0x00000000 r03=0x00000000 r04=0x00000000 "
    "r05=0x1234ABCD";

// The first load commits the whole 64 KiB block. 0x2000FFFC is the last word of that block, so
// neither it nor the later store faults again and both counters stay at one. The store keeps its
// value, yet Contains stays false: a commit backs the flat view but adds no region. The exit code
// carries the verdict, since the checks run in the child.
TEST_F(FreshFaultProcess, UnmappedFlatReadIsZeroFilledWithAWarning) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        const bool zero = LoadFlat32(0x20000000) == 0 && LoadFlat32(0x2000FFFC) == 0;
        StoreFlat32(0x20000010, 0x55AA55AA);
        const GuestFlat::FaultCounters counters = GuestFlat::Counters();
        const bool once = counters.unmapped == 1 && counters.unmappedRegions == 1;
        const bool kept = LoadFlat32(0x20000010) == 0x55AA55AA && !Memory::Contains(0x20000010, 4);
        std::exit(zero && once && kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[memory\\] WARNING unmapped guest touch: no mapped region for 0x20000000 \\(read\\); committed zero-filled "
      "block 0x20000000-0x20010000 active=0x0 region#1\n");
}

// The handler is called directly for an address whose block is already mapped, as when the block
// was committed between the fault and its handling. It must report the fault as handled, so that
// the access can be retried, and count nothing.
TEST_F(FreshFaultProcess, RetriedFaultInAMappedBlockIsNoUnmappedTouch) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        const bool handled = GuestFlat::HandleAccessViolation(GuestFlat::kFlatBase + 0x80001000, false);
        const GuestFlat::FaultCounters counters = GuestFlat::Counters();
        std::exit(handled && counters.unmapped == 0 && counters.unmappedRegions == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Each load touches another 64 KiB block, so each one is a new region. Block index 16 is
// 0x20000000 + 16 * 0x10000 = 0x20100000, the seventeenth, which gets its line but no dump. The
// notice about further commits must stand between the sixteenth dump and that line. A failed find
// gives npos, the largest value, so the last position needs its own check against npos; for the
// earlier two, the comparisons already fail.
TEST_F(FreshFaultProcess, UnmappedTouchesWithAContextDumpSixteenTimesThenOneLine) {
  // Compared inside the child: only there is the whole report captured.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        CpuContext ctx = ConstructorContext();
        CpuContextScope scope(&ctx);
        ::testing::internal::CaptureStderr();
        for (uint32_t block = 0; block < 17; ++block) LoadFlat32(0x20000000 + block * 0x10000);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        const std::string further =
            "[memory] further unmapped commits log the one-line record only; the shutdown summary reports the "
            "totals.\n";
        const size_t sixteenth = printed.find(" region#16\n[memory] ===== DUMPING CPU STATE (unmapped touch) =====\n");
        const size_t line = printed.find(further);
        const size_t seventeenth = printed.find(
            "no mapped region for 0x20100000 (read); committed zero-filled block 0x20100000-0x20110000 "
            "active=0x0 pc=0x80006900 lr=0x80006914 r1=0x80400000 region#17\n");
        const bool ordered = sixteenth != std::string::npos && sixteenth < line && line < seventeenth &&
                             seventeenth != std::string::npos && printed.find("DUMPING", seventeenth) == std::string::npos;
        const bool counted = CountOf(printed, "===== DUMPING CPU STATE (unmapped touch) =====") == 16 &&
                             CountOf(printed, kConstructorRegisters) == 16 && CountOf(printed, further) == 1;
        std::exit(ordered && counted ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// No context is current here, so the record goes from active=0x0 straight to the region number
// without pc, lr or r1. Each block is stored to once, so touches and distinct regions are both 17
// in the summary.
TEST_F(FreshFaultProcess, SeventeenUnmappedBlocksAreSummarised) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        for (uint32_t block = 0; block < 17; ++block) StoreFlat32(0x20000000 + block * 0x10000, block);
        GuestFlat::LogFaultSummary();
        std::exit(GuestFlat::Counters().unmappedRegions == 17 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\(write\\); committed zero-filled block 0x20100000-0x20110000 active=0x0 region#17\n"
      "\\[memory\\] WARNING shutdown summary: 17 unmapped guest touches across 17 distinct 64 KiB regions were "
      "absorbed by on-demand commits\\..*\n\\[memory\\] shutdown summary: efb=0 xguard=0 mmio=0\n");
}

// Nothing calls Memory::Init here, so the summary has to work without a mapped layout. The
// comparison with the whole capture fails if the second call prints anything.
TEST_F(FreshFaultProcess, QuietSummaryIsPrintedOnce) {
  // Compared inside the child: its start-up may print lines of its own before the summary.
  EXPECT_EXIT(
      {
        ::testing::internal::CaptureStderr();
        GuestFlat::LogFaultSummary();
        GuestFlat::LogFaultSummary();
        const std::string printed = ::testing::internal::GetCapturedStderr();
        std::exit(printed == "[memory] shutdown summary: no unmapped guest touches (efb=0 xguard=0 mmio=0)\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The report is a regular expression matched against the child's stderr, so literal brackets and
// dots in it are escaped. The write flag picks a store or a load.
struct MmioFaultCase {
  uint32_t address;
  bool write;
  const char* report;
};

TEST_F(FreshFaultProcess, FlatAccessToTheMmioWindowIsFatal) {
  // The address and the direction together choose the message: a load from 0xCC008000 and a store
  // to 0xCC008010 are reported as GPU FIFO accesses, while 0xCC000004 and 0xCD000000 are reported
  // as non-GPU. The first case also checks that the access size is given as unknown.
  const MmioFaultCase cases[] = {
      {0xCC000004, true,
       "\\[memory\\] FATAL MMIO write blocked \\(non-GPU\\)\n  guest address: 0xCC000004\n  access:        write\n  "
       "access size:   unknown \\(not recoverable from the fault record\\)\n  active func:   0x0\n  detail:        "
       "Hardware registers have no backing store\\. Add HLE"},
      {0xCC008000, false, "FATAL GPU FIFO read blocked\n  guest address: 0xCC008000\n  access:        read\n"},
      {0xCD000000, false, "FATAL MMIO read blocked \\(non-GPU\\)\n"},
      {0xCC008010, true, "FATAL GPU FIFO write reached the flat memory path\n"},
  };
  // A threadsafe child runs this loop from the start and executes only the death test it was
  // launched for, so the cases must come in the same order on each run.
  for (const MmioFaultCase& c : cases) {
    EXPECT_DEATH(
        {
          Memory::Init(Memory::Config::WiiDefaults());
          if (c.write) {
            StoreFlat32(c.address, 1);
          } else {
            LoadFlat32(c.address);
          }
        },
        c.report);
  }
}

// The pieces are listed in the order they must appear: report, guest pc, registers, crash
// artifacts, and the popup text last. A popup shown before the log is written would fail the test.
// The scope must be open before the load, or the report has no registers to show.
TEST_F(FreshFaultProcess, FatalFaultWithAContextDumpsItsRegistersAndLogsBeforeThePopup) {
  EXPECT_DEATH(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        CpuContext ctx = ConstructorContext();
        CpuContextScope scope(&ctx);
        LoadFlat32(0xCC000000);
      },
      ContainsInOrder(std::vector<std::string>{
          "[memory] FATAL MMIO read blocked (non-GPU)\n",
          "  detail:        Hardware registers have no backing store. Answering zero",
          "\n  guest pc:      0x80006900 lr=0x80006914\n",
          "[runtime] PC=0x80006900 LR=0x80006914 ",
          kConstructorRegisters,
          "[runtime] crash artifacts written to ",
          "Lanternfall - Fatal Error\nThe game stopped because MMIO read blocked (non-GPU).\n\nThe game stopped "
          "because translated code performed a forbidden guest memory access at 0xCC000000.",
      }));
}

// Zero is the answer for a refused registration. An empty range is refused, and so is 0xFFFFFF00 +
// 0x101, which ends one byte past the 4 GiB guest space. The exact tokens 1 and 2 need a process
// that has registered nothing before; the in-process tests below only check for non-zero.
TEST_F(FreshFaultProcess, DeferredReadTokensCountFromOne) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        auto fill = [](void*) { return true; };
        const bool tokens = Memory::RegisterDeferredRead(0x80200000, 0x100, fill, nullptr) == 1 &&
                            Memory::RegisterDeferredRead(0x80300000, 0x100, fill, nullptr) == 2 &&
                            Memory::RegisterDeferredRead(0x80300000, 0, fill, nullptr) == 0 &&
                            Memory::RegisterDeferredRead(0xFFFFFF00, 0x101, fill, nullptr) == 0;
        std::exit(tokens ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Deferred reads resolve in-process: the fault path resumes the faulting load.
class DeferredRead : public ::testing::Test {
 protected:
  // The base lies on a MiB boundary, so the page tables below are indexed with 0x80100000 >> 20 =
  // 0x801, and the whole range falls into that one entry.
  static constexpr uint32_t kBase = 0x80100000;
  static constexpr uint64_t kSize = 0x1000;

  // A pointer to this travels through the registration as the user argument, so a test can count
  // the calls and choose the callback's answer.
  struct Fill {
    int calls = 0;
    bool succeed = true;
  };

  // Each word gets a value made from its own offset, so a read shows which word it came from:
  // kBase + 0x44 must give 0xEF000044. The answer is given only after the whole range is filled,
  // so a failing callback has written its data too.
  static bool Materialise(void* user) {
    auto* fill = static_cast<Fill*>(user);
    ++fill->calls;
    for (uint32_t offset = 0; offset < kSize; offset += 4) {
      const uint32_t raw = __builtin_bswap32(0xEF000000 + offset);
      // The range is still being resolved while this runs. GetPointer must hand out its memory
      // without calling the callback again, or the call count would not stay at one.
      std::memcpy(Memory::GetPointer(kBase + offset, 4), &raw, 4);
    }
    return fill->succeed;
  }

  // Initialising again with the same layout zeroes guest memory, so the words filled by one test
  // are gone before the next.
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
  // A registration holds a pointer to fill_, which dies with the fixture, so it must be dropped
  // here even when a test never read the range.
  void TearDown() override { Memory::ClearDeferredReads(); }

  Fill fill_;
};

// While the read is pending, the MiB has a readable bias of zero, which keeps table reads off the
// fast path and lets the first one run the callback. Afterwards the bias is back and the later
// reads find plain memory, including the flat load.
TEST_F(DeferredRead, TableReadMaterialisesOnce) {
  ASSERT_NE(Memory::RegisterDeferredRead(kBase, kSize, &Materialise, &fill_), 0u);
  EXPECT_EQ(MemoryInline::g_fullReadablePageBias[kBase >> 20], 0u);
  EXPECT_EQ(MemoryInline::g_deferredReadCoveredPages[kBase >> 20], 1u);
  EXPECT_EQ(Memory::Read32(kBase + 0x10), 0xEF000010u);
  EXPECT_EQ(Memory::Read32(kBase + 0x20), 0xEF000020u);
  EXPECT_EQ(LoadFlat32(kBase + 0x30), 0xEF000030u);
  EXPECT_EQ(fill_.calls, 1);
  EXPECT_NE(MemoryInline::g_fullReadablePageBias[kBase >> 20], 0u);
}

TEST_F(DeferredRead, FlatLoadFaultsOnceAndSeesTheFill) {
  ASSERT_NE(Memory::RegisterDeferredRead(kBase, kSize, &Materialise, &fill_), 0u);
  // The counters run for the whole process and earlier tests may have added to them, so only the
  // difference is checked.
  const uint32_t efbBefore = GuestFlat::Counters().efb;
  EXPECT_EQ(LoadFlat32(kBase + 0x44), 0xEF000044u);
  EXPECT_EQ(LoadFlat32(kBase + 0x48), 0xEF000048u);
  EXPECT_EQ(Memory::Read32(kBase + 0x4C), 0xEF00004Cu);
  EXPECT_EQ(fill_.calls, 1);
  // Only the load at +0x44 faults. It resolves the whole range, so the load at +0x48 and the table
  // read at +0x4C need no further fault or callback.
  EXPECT_EQ(GuestFlat::Counters().efb, efbBefore + 1);
}

// The exception must describe the access that failed, the two bytes of Read16 at kBase + 0x100,
// and not the registered range of 0x1000 bytes.
TEST_F(DeferredRead, FailedMaterialisationThrowsForTheRead) {
  fill_.succeed = false;
  ASSERT_NE(Memory::RegisterDeferredRead(kBase, kSize, &Materialise, &fill_), 0u);
  try {
    Memory::Read16(kBase + 0x100);
    ADD_FAILURE() << "no exception";
  } catch (const Memory::AccessViolation& error) {
    EXPECT_EQ(error.address, kBase + 0x100);
    EXPECT_EQ(error.length, 2u);
    EXPECT_EQ(error.reason, "deferred read materialization failed");
  }
}

// A flat load that reads zero without a callback shows that clearing also opens the range again
// for direct access. The zeros are those left by SetUp.
TEST_F(DeferredRead, ClearDropsWithoutMaterialising) {
  ASSERT_NE(Memory::RegisterDeferredRead(kBase, kSize, &Materialise, &fill_), 0u);
  Memory::ClearDeferredReads();
  EXPECT_EQ(LoadFlat32(kBase), 0u);
  EXPECT_EQ(Memory::Read32(kBase), 0u);
  EXPECT_EQ(fill_.calls, 0);
}
}  // namespace
