// Cache operations: the line-aligned write notices, zeroing, the locked-cache transfers and their edge cases.
#include "hle/os/cache_operations.h"

#include <gmock/gmock.h>

#include "guest_os_fixture.h"
#include "support/gx_recorders.h"
#include "support/substring_count.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"

namespace {
using ::testing::HasSubstr;
using Notice = GxDmaNotify::Notice;

// Aligned to 32 bytes, so an offset from it directly shows which cache line a byte lies in.
constexpr uint32_t kLine = 0x80200000;
constexpr uint32_t kLockedCache = 0xE0000000;

class CacheOperations : public GuestOsTest {
 protected:
  void SetUp() override {
    GuestOsTest::SetUp();
    GxDmaNotify::RecordedNotices().clear();
    // The warnings are capped, so without a reset the ones used up by an earlier test could
    // suppress a message that a later one expects.
    ResetCacheOperationWarnings();
  }
  static std::vector<std::pair<uint32_t, uint32_t>> Notices() {
    std::vector<std::pair<uint32_t, uint32_t>> notices;
    for (const Notice& n : GxDmaNotify::RecordedNotices()) notices.emplace_back(n.guestAddr, n.length);
    return notices;
  }
  void Fill(uint32_t guestAddr, uint32_t length, uint8_t value) {
    for (uint32_t i = 0; i < length; ++i) Memory::Write8(guestAddr + i, value);
  }
  // The operations take their destination in r3, source in r4 and count in r5. The count is in
  // blocks or bytes depending on the operation, and r3 may hold a result afterwards.
  void Transfer(void (*op)(CpuContext*), uint32_t dst, uint32_t src, uint32_t count) {
    ctx_.r[3] = dst;
    ctx_.r[4] = src;
    ctx_.r[5] = count;
    op(&ctx_);
  }
};

TEST_F(CacheOperations, RangeOperationsAnnounceTheWholeLinesTheyTouch) {
  struct Case {
    uint32_t guestAddr, length;
    std::vector<std::pair<uint32_t, uint32_t>> notices;
  };
  // The start is rounded down and the end up to a line. Two bytes from offset 31 touch bytes 31
  // and 32, hence two lines and a length of 64, while a length of 0 touches none even at an
  // unaligned address.
  const Case cases[] = {
      {kLine + 1, 1, {{kLine, 32}}},
      {kLine + 31, 2, {{kLine, 64}}},
      {kLine, 32, {{kLine, 32}}},
      {kLine + 8, 0, {}},
      {0xFFFFFFC0, 0x30, {}},  // ends past 0xFFFFFFE0: ignored
      {0xFFFFFFF0, 0x20, {}},  // would wrap
  };
  for (const Case& c : cases) {
    GxDmaNotify::RecordedNotices().clear();
    testing::internal::CaptureStderr();
    DCFlushRange_800460e0(c.guestAddr, c.length);
    // Ranges at the very top of the address space are passed over silently, without the warning
    // that unmapped ranges get.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << std::hex << c.guestAddr;
    EXPECT_EQ(Notices(), c.notices) << std::hex << c.guestAddr;
  }
}

TEST_F(CacheOperations, EveryRangeOperationAnnouncesAndNamesItselfOutsideGuestMemory) {
  const std::pair<void (*)(uint32_t, uint32_t), const char*> ops[] = {
      {&DCInvalidateRange_800460b0, "DCInvalidateRange_800460b0"},
      {&DCFlushRange_800460e0, "DCFlushRange_800460e0"},
      {&DCStoreRange_80046110, "DCStoreRange_80046110"},
      {&DCFlushRangeNoSync_80046140, "DCFlushRangeNoSync_80046140"},
      {&DCStoreRangeNoSync_80046170, "DCStoreRangeNoSync_80046170"},
  };
  for (const auto& [op, name] : ops) {
    GxDmaNotify::RecordedNotices().clear();
    // Bytes 40 to 47 lie in the line from 32 to 63, so one notice for that line is expected.
    op(kLine + 40, 8);
    EXPECT_EQ(Notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{kLine + 32, 32}})) << name;
    testing::internal::CaptureStderr();
    // The message gives the rounded range: 0x70000010 to 0x70000050 becomes 0x70000000 to
    // 0x70000060, which is 0x60 long.
    op(0x70000010, 0x40);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("[os] ") + name + ": range 0x70000000 len=0x60 outside guest memory; skipping\n");
  }
}

TEST_F(CacheOperations, ZeroRangeClearsWholeLinesIncludingBytesBeforeTheAddress) {
  // Three lines are filled and the 16 bytes from offset 40 lie inside the middle one. That line is
  // cleared from offset 32 to 63, and the bytes on either side of it must survive.
  Fill(kLine, 96, 0xAA);
  ctx_.r[3] = kLine + 40;
  ctx_.r[4] = 16;
  DCZeroRange_HLE_800461a0(&ctx_);
  EXPECT_EQ(Memory::Read8(kLine + 31), 0xAA);
  for (uint32_t i = 32; i < 64; ++i) ASSERT_EQ(Memory::Read8(kLine + i), 0) << i;
  EXPECT_EQ(Memory::Read8(kLine + 64), 0xAA);
  EXPECT_EQ(Notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{kLine + 32, 32}}));

  GxDmaNotify::RecordedNotices().clear();
  ctx_.r[4] = 0;
  DCZeroRange_HLE_800461a0(&ctx_);
  EXPECT_TRUE(Notices().empty());
}

TEST_F(CacheOperations, ZeroRangeOverUnmappedMemoryIsLoggedAndAnnouncesNothing) {
  ctx_.r[3] = 0x70000000;
  ctx_.r[4] = 64;
  testing::internal::CaptureStderr();
  DCZeroRange_HLE_800461a0(&ctx_);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[os] DCZeroRange: memory access failed @0x70000000 len=0x40 (no mapped region)\n"));
  EXPECT_TRUE(Notices().empty());
}

TEST_F(CacheOperations, ZeroRangeOfNearlyFourGigabytesFailsWholeInsteadOfWrapping) {
  Fill(kLine, 96, 0xAA);
  // Offset 0x18 plus 0xFFFFFFF0 is 0x100000008, rounded up to 0x100000020. Cut to 32 bits that is
  // 0x20, a single line that could be cleared without an error. Nothing may be written instead.
  ctx_.r[3] = kLine + 0x18;
  ctx_.r[4] = 0xFFFFFFF0;  // in 32 bits the rounded size would wrap to one line
  testing::internal::CaptureStderr();
  DCZeroRange_HLE_800461a0(&ctx_);
  testing::internal::GetCapturedStderr();
  for (uint32_t i = 0; i < 96; ++i) ASSERT_EQ(Memory::Read8(kLine + i), 0xAA) << i;
  EXPECT_TRUE(Notices().empty());
}

TEST_F(CacheOperations, WarningsAreCappedSoThatARepeatedBadRangeCannotFloodTheLog) {
  testing::internal::CaptureStderr();
  // Each round triggers three different warnings, and the registers are loaded anew because the
  // calls share them.
  for (int i = 0; i < 100; ++i) {
    DCFlushRange_800460e0(0x70000010, 0x40);
    ctx_.r[3] = 0x70000000;
    ctx_.r[4] = 64;
    DCZeroRange_HLE_800461a0(&ctx_);
    ctx_.r[3] = kLine;
    ctx_.r[4] = 0x70000000;
    ctx_.r[5] = 1;
    LCLoadBlocks_HLE_80046380(&ctx_);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  // Each kind of message is counted on its own, and only the upper bound of 32 is checked.
  EXPECT_LE(CountOf(log, "outside guest memory; skipping"), 32);
  EXPECT_LE(CountOf(log, "DCZeroRange: memory access failed"), 32);
  EXPECT_LE(CountOf(log, "LCLoadBlocks: memory access failed"), 32);
}

TEST_F(CacheOperations, BlockTransfersCopyTheirCountOfBlocksAndAnnounceTheDestination) {
  struct Case {
    uint32_t count, bytes;
  };
  // Blocks are 32 bytes and the count behaves as modulo 128, with 0 standing for a full 128. So 0
  // and 128 both copy 4096 bytes, while 129 copies one block.
  const Case cases[] = {{0, 4096}, {128, 4096}, {129, 32}, {3, 96}};
  for (void (*op)(CpuContext*) : {&LCLoadBlocks_HLE_80046380, &LCStoreBlocks_HLE_800463b0}) {
    for (const Case& c : cases) {
      GxDmaNotify::RecordedNotices().clear();
      // One line more than the largest transfer is prepared, so the byte just past the copy can be
      // checked even at 4096. Clearing it for every case removes what the previous one copied.
      Fill(kLockedCache, 4096 + 32, 0);
      Fill(kLine, 4096 + 32, 0x5C);
      // Both operations get the same operands, so the store too must take its destination from r3
      // and not assume that the locked cache is the source.
      Transfer(op, kLockedCache, kLine, c.count);
      EXPECT_EQ(Memory::Read8(kLockedCache + c.bytes - 1), 0x5C) << c.count;
      EXPECT_EQ(Memory::Read8(kLockedCache + c.bytes), 0) << c.count;
      EXPECT_EQ(Notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{kLockedCache, c.bytes}})) << c.count;
    }
  }
}

// The writers announce their range before they store into it, so that what the GPU has on its way there is
// dropped before new bytes can arrive: at the announcement the destination still holds its old bytes.
TEST_F(CacheOperations, BlockWritersAnnounceTheirRangeBeforeTheirStores) {
  // Static storage lets the lambda below use it without a capture. It also outlives each case, so
  // the loop clears it.
  static std::vector<std::pair<uint32_t, uint8_t>> announced;  // range start, its byte then
  struct ScopedAnnounceListener {
    ScopedAnnounceListener() {
      GxGuestWrite::InstallAnnounceListener([](uint32_t a, uint32_t) { announced.emplace_back(a, Memory::Read8(a)); });
    }
    // Removing the listener in the destructor also covers an early exit from the test, so later
    // tests do not report into this list.
    ~ScopedAnnounceListener() { GxGuestWrite::InstallAnnounceListener(nullptr); }
  } listener;
  struct Case {
    const char* name;
    void (*op)(CpuContext*);
    // The count is in bytes for DCZeroRange and LCStoreData but in blocks for the other two, so 64
    // and 2 both describe the same 64 bytes.
    uint32_t dst, count;
  };
  const Case cases[] = {{"DCZeroRange", &DCZeroRange_HLE_800461a0, kLine, 64},
                        {"LCLoadBlocks", &LCLoadBlocks_HLE_80046380, kLockedCache, 2},
                        {"LCStoreBlocks", &LCStoreBlocks_HLE_800463b0, kLine, 2},
                        {"LCStoreData", &LCStoreData_HLE_800463e0, kLine, 64}};
  for (const Case& c : cases) {
    announced.clear();
    Fill(kLine, 64, 0x11);
    Fill(kLockedCache, 64, 0x22);
    // The source is always the other region. The two fills differ, so a copy is sure to change the
    // destination's first byte.
    const uint32_t src = c.dst == kLine ? kLockedCache : kLine;
    ctx_.r[3] = c.dst;
    // DCZeroRange has no source and expects its length in r4.
    ctx_.r[4] = c.op == &DCZeroRange_HLE_800461a0 ? c.count : src;
    ctx_.r[5] = c.count;
    const uint8_t before = Memory::Read8(c.dst);
    c.op(&ctx_);
    // Without this check an operation that stored nothing would also show the old byte at the
    // announcement and pass.
    EXPECT_NE(Memory::Read8(c.dst), before) << c.name;
    EXPECT_EQ(announced, (std::vector<std::pair<uint32_t, uint8_t>>{{c.dst, before}})) << c.name;
  }
}

TEST_F(CacheOperations, StoreDataAnswersTheTransactionCount) {
  struct Case {
    uint32_t bytes, transactions;
    bool announced;
  };
  // Transactions are 4096 bytes each, rounded up: 4097 bytes need 2 and a single byte needs 1.
  // However many there are, the destination is announced once, and not at all for zero bytes.
  const Case cases[] = {{4097, 2, true}, {4096, 1, true}, {1, 1, true}, {0, 0, false}};
  for (const Case& c : cases) {
    GxDmaNotify::RecordedNotices().clear();
    Transfer(&LCStoreData_HLE_800463e0, kLine, kLockedCache, c.bytes);
    EXPECT_EQ(ctx_.r[3], c.transactions) << c.bytes;
    EXPECT_EQ(Notices().size(), c.announced ? 1u : 0u) << c.bytes;
  }
}

TEST_F(CacheOperations, AFailedCopyIsLoggedCopiesNothingAndStillAnswers) {
  Fill(kLine, 64, 0x11);
  testing::internal::CaptureStderr();
  Transfer(&LCStoreData_HLE_800463e0, kLine, 0x70000000, 64);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[os] LCStoreData: memory access failed @0x70000000 len=0x40 (no mapped region)\n"));
  // The answer is still the one for 64 bytes, one transaction, although the copy failed; a caller
  // cannot read the failure from r3.
  EXPECT_EQ(ctx_.r[3], 1u);
  EXPECT_EQ(Memory::Read8(kLine), 0x11);
  EXPECT_TRUE(Notices().empty());
}

TEST_F(CacheOperations, OverlappingCopiesKeepTheSourceBytes) {
  for (uint32_t i = 0; i < 64; ++i) Memory::Write8(kLine + i, static_cast<uint8_t>(i));
  // Source and destination share 24 bytes. A plain forward byte copy would overwrite bytes 8 to 31
  // before reading them and repeat the first eight values, so the copy has to behave like memmove.
  Transfer(&LCStoreData_HLE_800463e0, kLine + 8, kLine, 32);
  for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(Memory::Read8(kLine + 8 + i), i);
}

TEST_F(CacheOperations, ARunOfNoticesKeepsOnlyTheLatest) {
  for (uint32_t i = 0; i < 100'000; ++i) DCStoreRange_80046110(kLine + 32 * (i % 1024), 32);
  EXPECT_LE(GxDmaNotify::RecordedNotices().size(), 4096u);
  EXPECT_EQ(GxDmaNotify::RecordedNotices().back().guestAddr, kLine + 32 * (99'999 % 1024));
}

TEST_F(CacheOperations, QueueQueriesAnswerEmptyAndMaintenanceChangesNothing) {
  // A marker value tells the two queries apart: the length query overwrites r3 with 0, the wait
  // leaves it as it was.
  ctx_.r[3] = 0x1234;
  LCQueueLength_HLE_80046480(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  ctx_.r[3] = 0x1234;
  LCQueueWait_HLE_80046490(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0x1234u);
}
}  // namespace
