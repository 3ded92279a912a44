// Records in plain RAM: which ranges get a host address, and that every access through a record, plain or not,
// lands and faults exactly as the ordinary accessors do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hle/mods/executable_write_guard.h"
#include "memory/deferred_reads.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "memory/plain_record.h"
#include "support/death_test_style.h"

namespace {
using MemoryInline::PlainRamHost;
using MemoryInline::PlainRecord;

// Each test starts from a fresh default memory setup. TearDown drops the deferred reads again,
// because a range still registered would keep later records in it from being plain.
class PlainRecords : public ::testing::Test {
 protected:
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
  void TearDown() override { Memory::ClearDeferredReads(); }
};

TEST_F(PlainRecords, OnlyWholeRangesInOneMappedMiBArePlain) {
  struct Case {
    uint32_t address;
    uint32_t size;
    bool plain;
  };
  // The 0x318-byte case at 0x800FFCE8 ends at 0x80100000 exclusive, so it fits its MiB exactly.
  // Starting one byte later moves the end to 0x80100001 and the range stops being plain.
  const Case cases[] = {
      {0x80001000, 0x318, true},  {0x800FFCE8, 0x318, true},   // ends on the MiB's last byte
      {0x800FFCE9, 0x318, false},                               // one byte into the next MiB
      {0x90000000, 8, true},      {0xC0001000, 4, true},       // MEM2, the uncached mirror
      {0xCC000000, 4, false},     {0x70000000, 4, false},      // MMIO, unmapped
      {0xFFFFFFFE, 4, false},     {0x80001000, 0, false},      // wraps the space, empty
  };
  for (const Case& c : cases) {
    uint8_t* host = PlainRamHost(c.address, c.size);
    EXPECT_EQ(host != nullptr, c.plain) << std::hex << c.address << " +" << c.size;
    if (host != nullptr) {
      // A host address that is handed out has to be the one the checked accessor gives, or record
      // fields and ordinary accesses would touch different bytes.
      EXPECT_EQ(host, Memory::GetPointer(c.address, c.size)) << std::hex << c.address;
    }
  }
}

TEST_F(PlainRecords, FieldsAreBigEndianGuestWords) {
  // The second base puts offset 0x4 at 0x800FFFF4 and offset 0x10 at 0x80100000, so the fields
  // used below lie on both sides of the MiB boundary.
  for (const uint32_t base : {0x80002000u, 0x800FFFF0u}) {  // plain, and across a MiB through the accessors
    const PlainRecord record(base, 0x20);
    EXPECT_EQ(record.IsPlain(), base == 0x80002000u);
    record.SetWord(0x10, 0x11223344);
    record.SetHalf(0x16, 0xABCD);
    EXPECT_EQ(Memory::Read32(base + 0x10), 0x11223344u) << std::hex << base;
    EXPECT_EQ(Memory::Read16(base + 0x16), 0xABCDu);
    EXPECT_EQ(Memory::GetPointer(base + 0x10, 1)[0], 0x11u) << "guest byte order";
    Memory::Write32(base + 0x4, 0xCAFEF00D);
    EXPECT_EQ(record.Word(0x4), 0xCAFEF00Du);
    // Offset 0x6 is the low half of the big-endian word at 0x4, so 0xCAFEF00D gives 0xF00D.
    EXPECT_EQ(record.Half(0x6), 0xF00Du);
  }
}

TEST_F(PlainRecords, AnUnmappedRecordFaultsOnEachAccess) {
  // Building the record over unmapped memory must not throw. The fault belongs to each access, as
  // it does with the ordinary accessors.
  const PlainRecord record(0x70000000, 8);
  EXPECT_FALSE(record.IsPlain());
  EXPECT_THROW(record.Word(0), Memory::AccessViolation);
  EXPECT_THROW(record.SetHalf(4, 1), Memory::AccessViolation);
}

TEST_F(PlainRecords, ADeferredReadIsMaterialisedByTheFirstRead) {
  // The callback has no captures and can only reach a static counter. The initialiser runs once
  // per process, so the assignment below is what resets the count when the test is repeated.
  static int calls = 0;
  calls = 0;
  auto fill = [](void*) {
    ++calls;
    // The raw copy bypasses the accessors' byte swapping, so the value is swapped first and lands
    // in guest order as 5E ED 00 01.
    const uint32_t raw = __builtin_bswap32(0x5EED0001);
    std::memcpy(Memory::GetPointer(0x80100040, 4), &raw, 4);
    return true;
  };
  ASSERT_NE(Memory::RegisterDeferredRead(0x80100000, 0x1000, fill, nullptr), 0u);
  const PlainRecord record(0x80100040, 8);
  // The record lies inside the registered 0x1000 bytes. It must not be plain while that read is
  // pending, since a direct host load would skip the callback and see the bytes from before the
  // fill.
  EXPECT_FALSE(record.IsPlain());
  EXPECT_EQ(record.Word(0), 0x5EED0001u);
  EXPECT_EQ(calls, 1);
}

class GuardedPlainRecords : public ::testing::Test {
 protected:
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};
};

// Registered ranges are permanent, so each case gets its own process.
TEST_F(GuardedPlainRecords, AMiBWithAGuardedPageIsNotPlain) {
  // The guarded range starts at 0x80004100, yet 0x80003000 is refused too, because one guarded
  // page makes its whole MiB not plain; 0x80200000 is in another MiB and stays plain. The child
  // folds its checks into the exit code, the only result the parent looks at.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x80004100, 0x80006000, "code");
        const bool plain = PlainRamHost(0x80003000, 0x10) != nullptr || PlainRamHost(0x80004100, 4) != nullptr;
        const bool elsewhere = PlainRamHost(0x80200000, 0x10) != nullptr;
        const PlainRecord record(0x80003000, 0x10);
        record.SetWord(0, 0x01020304);
        std::exit(!plain && elsewhere && Memory::Read32(0x80003000) == 0x01020304 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(GuardedPlainRecords, AStoreIntoAGuardedRangeMeetsTheGuard) {
  // The record's base is below the guarded range, but the field is at 0x80004000 + 0x200 =
  // 0x80004200, inside it. The message has to name the address of the store, not the base of the
  // record.
  EXPECT_DEATH(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x80004100, 0x80006000, "code");
        PlainRecord(0x80004000, 0x318).SetWord(0x200, 1);
      },
      "\\[mod\\] FATAL unsupported executable write\n  address: 0x80004200\n");
}
}  // namespace
