// Table-form accessors: byte order, fast and slow paths, the gather pipe, MMIO refusals, the
// single-precision store conversion and the executable-write guard.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "hle/mods/executable_write_guard.h"
#include "memory/guest_flat.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/guest_cpu_fixture.h"
#include "support/gx_recorders.h"
#include "support/text_order.h"
#include "support/death_test_style.h"

namespace {
class Accessors : public ::testing::Test {
 protected:
  void SetUp() override {
    Memory::Init(Memory::Config::WiiDefaults());
    // The recorder is shared by the tests of this process, so it is emptied here; otherwise the
    // size and emptiness checks would see writes of earlier tests.
    GxFifo::RecordedWrites().clear();
  }
};

TEST_F(Accessors, BigEndianRoundTrips) {
  // These cover an aligned and an odd address, eight bytes across a MiB boundary (0x800FFFFE), the
  // last eight bytes of MEM1 (up to 0x81800000), an address in MEM2, and the last eight bytes of
  // the region that ends at 0xE0101000.
  const uint32_t addresses[] = {0x80000000, 0x80000003, 0x800FFFFE, 0x817FFFF8, 0x93FFFFF8, 0xE0100FF8};
  for (const uint32_t a : addresses) {
    Memory::Write64(a, 0x0102030405060708ull);
    EXPECT_EQ(Memory::Read64(a), 0x0102030405060708ull) << std::hex << a;
    EXPECT_EQ(Memory::Read32(a), 0x01020304u);
    EXPECT_EQ(Memory::Read16(a), 0x0102u);
    EXPECT_EQ(Memory::Read8(a + 7), 0x08u);
    EXPECT_EQ(*Memory::GetPointer(a), 0x01u) << "guest byte order in host memory";
    Memory::Write16(a, 0xBEEF);
    Memory::Write8(a + 2, 0x7F);
    // The bytes were 01 02 03 04. The halfword replaces the first two and the byte the third, so
    // only 04 is left of the old word.
    EXPECT_EQ(Memory::Read32(a), 0xBEEF7F04u);
    EXPECT_EQ(MemoryInline::ReadResolvedFallback<uint32_t>(a), 0xBEEF7F04u);
    MemoryInline::WriteResolvedFallback<uint16_t>(a, 0x1234);
    EXPECT_EQ(MemoryInline::Read16(a), 0x1234u);
  }
  MemoryInline::WriteFloat64(0x80000100, 1.5);
  EXPECT_EQ(MemoryInline::ReadFloat64(0x80000100), 1.5);
  // 1.5 as a double is 0x3FF8000000000000. Its first four bytes, read as a single, have the
  // exponent of 1 and a fraction of 0x780000 / 0x800000 = 0.9375, hence the 1.9375 on the next
  // line.
  EXPECT_EQ(Memory::Read64(0x80000100), 0x3FF8000000000000ull);
  EXPECT_EQ(MemoryInline::ReadResolvedFallbackFloat32(0x80000100), 1.9375f);  // 0x3FF80000
}

TEST_F(Accessors, WriteAcrossAMiBBoundaryLandsThroughTheSlowPath) {
  // Two of the four bytes lie in MiB 0x800 and two in 0x801. The fast path offers no host pointer
  // for such a write, so Write32 has to take the slow path and put A0B0 before the boundary and
  // C0D0 behind it.
  EXPECT_EQ(MemoryInline::WritableHost<uint32_t>(0x800FFFFE), nullptr);
  Memory::Write32(0x800FFFFE, 0xA0B0C0D0);
  EXPECT_EQ(Memory::Read16(0x800FFFFE), 0xA0B0u);
  EXPECT_EQ(Memory::Read16(0x80100000), 0xC0D0u);
  EXPECT_EQ(Memory::Read32(0x800FFFFE), 0xA0B0C0D0u);
}

// Six stores give seven entries, because the 64-bit store arrives as two words, the high one
// first. The two float stores of 0.1 differ on purpose: WriteFloat32 truncates to 0x3DCCCCCC,
// while the double store reaches the pipe rounded to 0x3DCCCCCD. The halfword at 0xCC0080FE shows
// that the pipe also answers above its first address.
TEST_F(Accessors, GatherPipeStoresReachTheFifoInOrder) {
  Memory::Write8(0xCC008000, 0x61);
  Memory::Write32(0xCC008000, 0x4E000123);
  Memory::Write16(0xCC0080FE, 0xABCD);
  Memory::Write64(0xCC008000, 0x1122334455667788ull);
  Memory::WriteFloat32(0xCC008000, 0.1);
  MemoryInline::WriteFloat64Slow(0xCC008000, 0.1);
  using Kind = GxFifo::Write::Kind;
  const std::pair<Kind, uint32_t> expected[] = {
      {Kind::Byte, 0x61},       {Kind::Word, 0x4E000123}, {Kind::Half, 0xABCD},       {Kind::Word, 0x11223344},
      {Kind::Word, 0x55667788}, {Kind::Float, 0x3DCCCCCC}, {Kind::Float, 0x3DCCCCCD},
  };
  const auto& writes = GxFifo::RecordedWrites();
  ASSERT_EQ(writes.size(), std::size(expected));
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].kind, expected[i].first) << i;
    EXPECT_EQ(writes[i].value, expected[i].second) << i;
  }
  // The recorder also keeps the bytes, which must be in guest order, high byte first.
  EXPECT_EQ(writes[1].bytes, (std::vector<uint8_t>{0x4E, 0x00, 0x01, 0x23}));
}

// Only the start of the reason is compared, since for reads it goes on with the active function's
// address.
struct RefusalCase {
  uint32_t address;
  bool write;
  const char* reasonPrefix;
};

TEST_F(Accessors, MmioWindowIsRefused) {
  // Stores are taken at 0xCC0080FE in the test above but refused at 0xCC008100, so these cases fix
  // the upper end of the pipe. A load at 0xCC008000 is refused even though a store there is
  // accepted.
  const RefusalCase cases[] = {
      {0xCC008000, false,
       "GPU FIFO read blocked (the gather pipe is write-only); add HLE for this device instead of answering zero "
       "(active=0x"},
      {0xCD000000, false, "MMIO read blocked (non-GPU); add HLE for this device instead of answering zero (active=0x"},
      {0xCC008100, true, "MMIO write blocked (non-GPU)"},
      {0xCC000004, true, "MMIO write blocked (non-GPU)"},
      {0xCDFFFFFC, true, "MMIO write blocked (non-GPU)"},
  };
  for (const RefusalCase& c : cases) {
    try {
      if (c.write) {
        Memory::Write16(c.address, 1);
      } else {
        MemoryInline::Read32Slow(c.address);
      }
      ADD_FAILURE() << "no refusal at " << std::hex << c.address;
    } catch (const Memory::AccessViolation& error) {
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // test.
      EXPECT_EQ(error.reason.rfind(c.reasonPrefix, 0), 0u) << error.reason;
      EXPECT_EQ(error.address, c.address);
    }
  }
  // A refused access must not leave anything in the FIFO.
  EXPECT_TRUE(GxFifo::RecordedWrites().empty());
}

// Values outside the single range keep the sign, the top exponent bit and the low seven exponent
// bits instead of becoming infinity or zero. 2^200 has the double exponent 0x4C7, which becomes
// 0xC7 and gives 0x63800000; 2^-150 has 0x369, which becomes 0x69 and gives 0x34800000. Between
// the two, 2^-130 is a proper denormal: 2^-130 / 2^-149 = 2^19 = 0x80000, plus the sign bit.
TEST(SingleStoreConversion, TruncatesAndNeverSaturates) {
  const std::pair<double, uint32_t> cases[] = {
      {1.0, 0x3F800000},
      {0.1, 0x3DCCCCCC},                        // truncated; nearest would be 0x3DCCCCCD
      {std::ldexp(1.0, -149), 0x00000001},      // smallest single denormal
      {std::ldexp(1.0, -127), 0x00400000},
      {std::ldexp(1.0, 200), 0x63800000},       // not infinity
      {std::ldexp(1.0, -150), 0x34800000},      // below the denormals: not zero
      {-0.0, 0x80000000},
      {-std::ldexp(1.0, -130), 0x80080000},
      {INFINITY, 0x7F800000},
  };
  for (const auto& [value, bits] : cases) {
    EXPECT_EQ(MemoryInline::SingleStoreBits(value), bits) << value;
  }
}

TEST_F(Accessors, WriteFloat32StoresTheConvertedPattern) {
  Memory::WriteFloat32(0x80000200, 0.1);
  EXPECT_EQ(Memory::Read32(0x80000200), 0x3DCCCCCCu);
  // This address straddles a MiB boundary, so the slow form has to convert the value as well as
  // split the bytes.
  MemoryInline::WriteFloat32Slow(0x800FFFFE, std::ldexp(1.0, 200));
  EXPECT_EQ(Memory::Read32(0x800FFFFE), 0x63800000u);
}

// The two failures differ in kind: 0x20000000 belongs to no region, and 0xCC000000 lies in the
// MMIO window. Both must come back as false instead of an exception, yet the missing region is
// still logged.
TEST_F(Accessors, TryWrite32ReportsFailureWithoutThrowing) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Memory::TryWrite32(0x20000000, 1));
  EXPECT_FALSE(Memory::TryWrite32(0xCC000000, 1));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("addr=0x20000000 len=4 reason=no mapped region"), std::string::npos);
  EXPECT_TRUE(Memory::TryWrite32(0x80000000, 7));
  EXPECT_EQ(Memory::Read32(0x80000000), 7u);
}

class ExecutableGuard : public ::testing::Test {
 protected:
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};
};

// Registered ranges are permanent, so each case gets its own process.
TEST_F(ExecutableGuard, PartlyGuardedMiBUsesTheSparseTable) {
  // The range starts at 0x80004100, but the guard works on pages, so all of the page at 0x80004000
  // leaves the fast path. 0x80003FFC is the last word before it and stays fast, while a word at
  // 0x80003FFE would run into it. The cached and uncached MiBs get a sparse table and the physical
  // one does not; the last read goes through the physical mirror.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x80004100, 0x80006000, "code");
        const bool sparse = MemoryInline::g_sparseWritablePageTables[0x800] != nullptr &&
                            MemoryInline::g_fullWritablePageBias[0x800] == 0 &&
                            MemoryInline::g_sparseWritablePageTables[0xC00] != nullptr &&
                            MemoryInline::g_sparseWritablePageTables[0x000] == nullptr;
        const bool fastUnguarded = MemoryInline::WritableHost<uint32_t>(0x80003FFC) != nullptr;
        const bool slowGuarded = MemoryInline::WritableHost<uint32_t>(0x80004000) == nullptr &&
                                 MemoryInline::WritableHost<uint32_t>(0x80003FFE) == nullptr;
        Memory::Write32(0x80003FF0, 0x12345678);
        std::exit(sparse && fastUnguarded && slowGuarded && Memory::Read32(0x00003FF0) == 0x12345678 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ExecutableGuard, TableFormWriteIntoARangeIsFatal) {
  // The range was registered by its cached address, but the report must name the address that the
  // write used.
  EXPECT_DEATH(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x80004100, 0x80006000, "code");
        Memory::Write32(0xC0004200, 1);  // the uncached mirror is guarded too
      },
      "\\[mod\\] FATAL unsupported executable write\n  address: 0xC0004200\n");
}

// The page at 0x80004000 also holds bytes before the range, so the flat view leaves it writable
// and the first store passes. The report has to name the second store's address, which proves that
// the first did not stop the process. The expected value field is zero although the store writes
// 1.
TEST_F(ExecutableGuard, FlatViewProtectsOnlyWholePages) {
  EXPECT_DEATH(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x80004100, 0x80006000, "code");
        *GuestFlat::FlatPointer(0x80004100) = 1;  // partial first page: writable in the flat view
        *GuestFlat::FlatPointer(0x80005000) = 1;  // whole page: faults into the guard
      },
      "address: 0x80005000\n  value:   0x0000000000000000\n  width:   1\n");
}

// Range name and LR decide together: LR 0x8000A000 is let through for "StaticR.rel text" and
// stopped for "main text".
struct AllowanceCase {
  const char* rangeName;
  uint32_t lr;
};

// Each write comes from a context whose LR says who stores; only the loader's windows may patch StaticR.rel.
void WriteIntoRangeFrom(const AllowanceCase& c, uint32_t value) {
  Memory::Init(Memory::Config::WiiDefaults());
  RecompMod::RegisterExecutableRange(0x80700000, 0x80701000, c.rangeName);
  CpuContext ctx = ZeroedGuestContext();
  ctx.lr = c.lr;
  // The context must be current before the write, because the guard looks at its LR.
  CpuContextScope scope(&ctx);
  Memory::Write32(0x80700010, value);
  // A stopped write aborts before this line, so exit code 0 means that the write was let through
  // and also landed.
  std::exit(Memory::Read32(0x80700010) == value ? 0 : 1);
}

TEST_F(ExecutableGuard, StaticRelWritesFromTheLoaderProceed) {
  // These are edge values. The refused cases in the next test lie one instruction outside them:
  // 0x80009FFC before 0x8000A000, 0x8000A400 after 0x8000A3FC, 0x8004A50C before 0x8004A510 and
  // 0x801A7000 after 0x801A6FFC.
  const AllowanceCase cases[] = {
      {"StaticR.rel text", 0x8000A000}, {"StaticR.rel text", 0x8000A3FC},
      {"StaticR.rel text", 0x8004A510}, {"StaticR.rel text", 0x801A6FFC},
  };
  for (const AllowanceCase& c : cases) {
    EXPECT_EXIT(WriteIntoRangeFrom(c, 5), ::testing::ExitedWithCode(0), "") << std::hex << c.lr;
  }
}

TEST_F(ExecutableGuard, OtherWritesIntoARangeStopWithTheRegisters) {
  const AllowanceCase cases[] = {
      {"StaticR.rel text", 0x80009FFC}, {"StaticR.rel text", 0x8000A400}, {"StaticR.rel text", 0x8004A50C},
      {"StaticR.rel text", 0x801A7000}, {"main text", 0x8000A000},
  };
  for (const AllowanceCase& c : cases) {
    // The process must end by SIGABRT and not by an exit code, and the caller's LR has to appear
    // both in the report and in the register dump.
    EXPECT_EXIT(WriteIntoRangeFrom(c, 6), ::testing::KilledBySignal(SIGABRT),
                ContainsInOrder(std::vector<std::string>{
                    "[mod] FATAL unsupported executable write\n  address: 0x80700010\n",
                    fmt::format("  caller lr: 0x{:08X}\n", c.lr),
                    fmt::format("[runtime] PC=0x00000000 LR=0x{:08X} ", c.lr),
                    "[runtime] GPR00-07: r00=0x00000000 r01=0x80400000",
                    "[runtime] crash artifacts written to ",
                    "Lanternfall - Fatal Error\nThe game stopped because forbidden executable memory write.",
                }))
        << std::hex << c.lr;
  }
}
}  // namespace
