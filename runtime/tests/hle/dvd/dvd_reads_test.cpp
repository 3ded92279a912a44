// DVD reads: file-info reads at the file's boundaries, the asynchronous callback, absolute and low-level reads,
// the deduplicated error line and the registered replacements.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_function_registry.h"
#include "dvd_disc_fixture.h"
#include "hle/dvd/dvd_read_errors.h"
#include "hle/dvd/dvd_reads.h"
#include "hle/dvd/dvd_registration.h"
#include "hle/dvd/dvd_replacements.h"
#include "hle/os/os_records.h"
#include "memory/memory.h"

namespace {
// Checks the read functions against a disc with one file of 100 counting bytes and one empty file,
// both at known disc offsets. SetUp initialises the disc and points a guest file info at the
// larger file; a test then issues a read and looks at the return value, the words at +0x0C and
// +0x20, the destination bytes, the log line and the recorded callbacks. Callbacks reach a native
// function registered at a guest address, which appends to a global list. That list and the
// recorded DMA notices outlive a test, so SetUp clears them. File-info reads shorten a range that
// crosses the end of the file, while absolute and low-level reads refuse it.
constexpr uint32_t kFileInfo = 0x80500000;
constexpr uint32_t kDst = 0x80600000;
constexpr uint32_t kCallback = 0x80480000;
constexpr uint32_t kUnregisteredCallback = 0x80480100;
constexpr uint32_t kHundredAt = 0x1000;
constexpr uint32_t kEmptyAt = 0x3000;

struct CallbackCall {
  // The byte count or -3 for file-info and absolute reads, a transfer code for low-level reads.
  uint32_t r3;
  // Address of the file info or block that the read was started with.
  uint32_t r4;
  uint32_t r1;
  // Kept for comparing identity only; the context may be gone once the read has returned.
  CpuContext* ctx;
  int32_t disableCount;
};
std::vector<CallbackCall> g_callbackCalls;
// The registry takes a plain function pointer, so the calls go into a global list instead of the
// fixture.
void RecordingCallback(CpuContext* ctx) {
  g_callbackCalls.push_back({ctx->r[3], ctx->r[4], ctx->r[1], ctx, GuestOs::RescheduleDisableCount()});
}

// The static object registers the callback before main runs. kUnregisteredCallback has no entry on
// purpose.
struct Registrations {
  Registrations() {
    TranslatedFunctionRegistry::Register(
        {kCallback, "dvd_test_callback", 0, 0, 0, nullptr, &RecordingCallback, 1, TranslatedFunctionKind::kNative});
  }
} g_registrations;

// Each byte is its own position plus `first`, so a byte read back tells where in the file it came
// from. Values wrap after 255, which 100 bytes starting at 0 do not reach.
std::string Bytes(uint32_t count, uint8_t first) {
  std::string bytes(count, '\0');
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(first + i);
  return bytes;
}

class DvdReadTest : public DvdDiscTest {
 protected:
  // The base set-up comes first because it initialises guest memory, and the files and table must
  // exist before Initialize indexes them. The lists are cleared afterwards so tests count from
  // zero. The two words set to 0x77 show whether a read really stores its state and byte count.
  void SetUp() override {
    DvdDiscTest::SetUp();
    hundredPath = tree.Write("files/hundred.bin", Bytes(100, 0));
    tree.Write("files/empty.bin", "");
    WriteDiscTable({{"", "/hundred.bin", 100, kHundredAt / 4}, {"", "/empty.bin", 0, kEmptyAt / 4}});
    Initialize();
    g_callbackCalls.clear();
    GxDmaNotify::RecordedNotices().clear();
    PointFileInfoAt(kHundredAt);
    Memory::Write32(kFileInfo + 0x0C, 0x77);
    Memory::Write32(kFileInfo + 0x20, 0x77);
  }

  // The word at +0x30 is an offset in 4-byte units: disc byte 0x1000 is stored as 0x400.
  void PointFileInfoAt(uint32_t discByte) { Memory::Write32(kFileInfo + 0x30, discByte / 4); }

  // Runs `read` and returns what it logged.
  template <typename Read>
  std::string Logged(Read&& read) {
    // GoogleTest allows one capture of standard error at a time, so `read` must not call Logged or
    // Initialize itself.
    testing::internal::CaptureStderr();
    read();
    return testing::internal::GetCapturedStderr();
  }

  // The hexadecimal form shows the offset as unsigned 64-bit, so -8 appears as 0xfffffffffffffff8.
  std::string ErrorLine(const std::string& host, int64_t offset, uint32_t length, const std::string& reason) {
    return fmt::format("[dvd] ERROR: DVD read failed: host=\"{}\" offset={} (0x{:x}) length={}: {}\n", host, offset,
                       static_cast<uint64_t>(offset), length, reason);
  }

  std::filesystem::path hundredPath;
};

struct FileReadCase {
  const char* name;
  uint32_t fileInfoAt;
  int32_t offset;
  int32_t length;
  int32_t result;
  // This and the logged length are compared only when `reason` is set. They differ from the
  // request for a negative length, which is logged as 0.
  int64_t loggedOffset;
  uint32_t loggedLength;
  const char* reason;  // null: success
};

TEST_F(DvdReadTest, FileInfoReads) {
  // A start inside the file is enough: offset 90 with length 64 yields the 10 bytes left of 100. A
  // start at the end, 100, is an error, which also makes a 4-byte read at 0 of the empty file
  // fail.
  const FileReadCase cases[] = {
      {"inside", kHundredAt, 10, 20, 20, 0, 0, nullptr},
      {"crossing the end is shortened", kHundredAt, 90, 64, 10, 0, 0, nullptr},
      {"length 0", kHundredAt, 0, 0, 0, 0, 0, nullptr},
      {"at the end", kHundredAt, 100, 4, -3, 100, 4, "read offset is outside the indexed DVD file"},
      {"negative length", kHundredAt, 0, -1, -3, 0, 0, "negative DVD read offset or length"},
      {"negative offset", kHundredAt, -8, 4, -3, -8, 4, "negative DVD read offset or length"},
      {"empty file", kEmptyAt, 0, 4, -3, 0, 4, "read offset is outside the indexed DVD file"},
  };
  for (const FileReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A repeated host file and offset logs nothing, so clearing keeps each row independent of
    // those before it.
    disc.loggedReadErrors.clear();
    PointFileInfoAt(c.fileInfoAt);
    int32_t result = 0;
    // The length comes before the offset in this call.
    const std::string log = Logged([&] { result = DvdReadPrio(disc, kFileInfo, kDst, c.length, c.offset); });
    EXPECT_EQ(result, c.result);
    if (c.reason == nullptr) {
      EXPECT_EQ(log, "");
      EXPECT_EQ(Memory::Read32(kFileInfo + 0x20), static_cast<uint32_t>(c.result));
      EXPECT_EQ(Memory::Read32(kFileInfo + 0x0C), 0u);
      // The file's bytes equal their positions, so the byte at i must be offset + i.
      for (int32_t i = 0; i < c.result; ++i) EXPECT_EQ(Memory::Read8(kDst + i), c.offset + i);
    } else {
      const std::string host =
          c.fileInfoAt == kEmptyAt ? (tree.Root() / "files/empty.bin").string() : hundredPath.string();
      EXPECT_EQ(log, ErrorLine(host, c.loggedOffset, c.loggedLength, c.reason));
      EXPECT_EQ(Memory::Read32(kFileInfo + 0x0C), 0xFFFFFFFFu);
      EXPECT_EQ(Memory::Read32(kFileInfo + 0x20), 0u);
    }
  }
}

TEST_F(DvdReadTest, ShortenedReadDeliversOnlyTheRestAndNotifiesOnce) {
  // A marker just past the 10 bytes that remain from offset 90. Copying the requested 64 would
  // overwrite it, and the notice must likewise cover 10 bytes.
  Memory::Write8(kDst + 10, 0xEE);
  EXPECT_EQ(DvdReadPrio(disc, kFileInfo, kDst, 64, 90), 10);
  EXPECT_EQ(Memory::Read8(kDst + 9), 99u);
  EXPECT_EQ(Memory::Read8(kDst + 10), 0xEEu);
  ASSERT_EQ(GxDmaNotify::RecordedNotices().size(), 1u);
  EXPECT_EQ(GxDmaNotify::RecordedNotices()[0].guestAddr, kDst);
  EXPECT_EQ(GxDmaNotify::RecordedNotices()[0].length, 10u);
}

TEST_F(DvdReadTest, ErrorLineIsPrintedOncePerHostFileAndOffset) {
  const std::string first = Logged([&] { DvdReadPrio(disc, kFileInfo, kDst, 4, 100); });
  EXPECT_EQ(first, ErrorLine(hundredPath.string(), 100, 4, "read offset is outside the indexed DVD file"));
  // Another length at the same offset still counts as a repeat; only the host file and offset
  // decide.
  EXPECT_EQ(Logged([&] { DvdReadPrio(disc, kFileInfo, kDst, 8, 100); }), "");
  EXPECT_EQ(Logged([&] { DvdReadPrio(disc, kFileInfo, kDst, 4, 120); }),
            ErrorLine(hundredPath.string(), 120, 4, "read offset is outside the indexed DVD file"));
}

TEST_F(DvdReadTest, UnusableFileInfos) {
  PointFileInfoAt(0x800000);
  EXPECT_EQ(Logged([&] { EXPECT_EQ(DvdReadPrio(disc, kFileInfo, kDst, 4, 0), -3); }),
            ErrorLine("<unresolved DVD file handle>", 0, 4, "DVD file info does not reference a published FST extent"));
  EXPECT_EQ(Logged([&] { EXPECT_EQ(DvdReadPrio(disc, 0x70000000, kDst, 4, 0), -3); }),
            ErrorLine("<invalid DVD file info>", 0, 4, "DVD file info is outside guest memory"));
  // Both the file info and the destination are unusable, and the file info is reported, so it is
  // checked first. Offset 4 is used because offset 0 was already logged for the unresolved handle
  // and would print nothing.
  EXPECT_EQ(Logged([&] { EXPECT_EQ(DvdReadPrio(disc, kFileInfo + 0x1000, 0x70000000, 4, 4), -3); }),
            ErrorLine("<unresolved DVD file handle>", 4, 4, "DVD file info does not reference a published FST extent"));
  PointFileInfoAt(kHundredAt);
  EXPECT_EQ(Logged([&] { EXPECT_EQ(DvdReadPrio(disc, kFileInfo, 0x70000000, 4, 8), -3); }),
            ErrorLine(hundredPath.string(), 8, 4, "DVD read destination is outside guest memory"));
}

TEST_F(DvdReadTest, AsyncReadCompletesThroughItsCallbackBeforeReturning) {
  EXPECT_TRUE(DvdReadAsyncPrio(disc, kFileInfo, kDst, 16, 0, kCallback));
  ASSERT_EQ(g_callbackCalls.size(), 1u);
  EXPECT_EQ(g_callbackCalls[0].r3, 16u);
  EXPECT_EQ(g_callbackCalls[0].r4, kFileInfo);

  // A failed read still runs its callback, with -3, besides returning false.
  Logged([&] { EXPECT_FALSE(DvdReadAsyncPrio(disc, kFileInfo, kDst, 16, 200, kCallback)); });
  ASSERT_EQ(g_callbackCalls.size(), 2u);
  EXPECT_EQ(g_callbackCalls[1].r3, static_cast<uint32_t>(-3));

  // With no callback, or one that has no registered function, the read itself still succeeds and
  // nothing is called.
  EXPECT_TRUE(DvdReadAsyncPrio(disc, kFileInfo, kDst, 16, 0, 0));
  EXPECT_TRUE(DvdReadAsyncPrio(disc, kFileInfo, kDst, 16, 0, kUnregisteredCallback));
  EXPECT_EQ(g_callbackCalls.size(), 2u);
}

TEST_F(DvdReadTest, CallbackFromAHandlerRunsBelowItsFramesWithoutSwitching) {
  CpuContext* persistent = GetPersistentCpuContext();
  persistent->r[1] = 0x80F00000;  // the interrupted thread's frames
  persistent->r[3] = 0x33;
  CpuContext handler = *persistent;
  handler.r[1] = 0x80EFFF00;  // the running handler's frames, below them
  {
    CpuContextScope inHandler(&handler);
    EXPECT_TRUE(DvdReadAsyncPrio(disc, kFileInfo, kDst, 16, 0, kCallback));
  }
  ASSERT_EQ(g_callbackCalls.size(), 1u);
  // The guest stack grows downwards. Starting from the persistent context's 0x80F00000 would put
  // the callback's frames over those the handler is using, so the callback gets the handler's
  // stack pointer in a context of its own.
  EXPECT_EQ(g_callbackCalls[0].r1, 0x80EFFF00u);
  EXPECT_NE(g_callbackCalls[0].ctx, persistent);
  EXPECT_NE(g_callbackCalls[0].ctx, &handler);
  EXPECT_EQ(g_callbackCalls[0].disableCount, 1) << "rescheduling disabled";
  EXPECT_EQ(GuestOs::RescheduleDisableCount(), 0);
  // The callback received its result in r3, yet the interrupted thread's r3 is untouched.
  EXPECT_EQ(persistent->r[3], 0x33u);
  EXPECT_EQ(handler.r[1], 0x80EFFF00u);
}

TEST_F(DvdReadTest, AbsoluteReads) {
  constexpr uint32_t kBlock = 0x80510000;
  struct Case {
    const char* name;
    uint32_t discOffset;
    int32_t length;
    bool succeeds;
    uint32_t firstByte;
    uint32_t transferred;
  };
  // The offset may be in bytes or in words. 0x1008 lies in the file's extent as a byte position;
  // 0x401 lies in no extent as bytes, but times 4 it is 0x1004, file byte 4. Length 0 means up to
  // the end, so from 90 it transfers 10 bytes. 40 + 64 = 104 passes the end at 100 and is refused
  // instead of shortened.
  const Case cases[] = {
      {"byte position", kHundredAt + 8, 16, true, 8, 16},
      {"word position", (kHundredAt + 4) / 4, 16, true, 4, 16},
      {"length 0 reads the rest", kHundredAt + 90, 0, true, 90, 10},
      {"crossing the end is refused", kHundredAt + 40, 64, false, 0, 0},
      {"unmapped offset", 0x7000000, 4, false, 0, 0},
      {"negative length", kHundredAt, -1, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_callbackCalls.clear();
    Logged([&] { EXPECT_EQ(DvdReadAbsAsyncPrio(disc, kBlock, kDst, c.length, c.discOffset, kCallback), c.succeeds); });
    // Exactly one callback is due in each row, whether the read succeeds or fails.
    ASSERT_EQ(g_callbackCalls.size(), 1u);
    EXPECT_EQ(g_callbackCalls[0].r4, kBlock);
    EXPECT_EQ(Memory::Read32(kBlock + 0x0C), c.succeeds ? 0u : 0xFFFFFFFFu);
    EXPECT_EQ(Memory::Read32(kBlock + 0x20), c.transferred);
    if (c.succeeds) {
      EXPECT_EQ(g_callbackCalls[0].r3, c.transferred);
      EXPECT_EQ(Memory::Read8(kDst), c.firstByte);
    } else {
      EXPECT_EQ(g_callbackCalls[0].r3, static_cast<uint32_t>(-3));
    }
  }
}

TEST_F(DvdReadTest, AbsoluteReadBeyondTheFileNamesTheRange) {
  // The logged offset is relative to the host file: 40, not disc byte 0x1028.
  EXPECT_EQ(Logged([&] { DvdReadAbsAsyncPrio(disc, 0x80510000, kDst, 64, kHundredAt + 40, 0); }),
            ErrorLine(hundredPath.string(), 40, 64, "requested range extends beyond the indexed DVD file"));
}

TEST_F(DvdReadTest, LowLevelReads) {
  Memory::Write32(0x80000000, 0x5758595A);
  // The fill shows how much the 32-byte read at offset 0 writes: bytes 0 to 5 change and byte 6
  // keeps 0xAA, although the DMA notice covers all 32.
  for (uint32_t i = 0; i < 32; ++i) Memory::Write8(kDst + i, 0xAA);
  EXPECT_TRUE(DvdLowRead(disc, kDst, 32, 0, kCallback));
  EXPECT_EQ(Memory::Read32(kDst), 0x5758595Au);
  EXPECT_EQ(Memory::Read16(kDst + 4), 0x3031u);
  EXPECT_EQ(Memory::Read8(kDst + 6), 0xAAu);
  ASSERT_EQ(GxDmaNotify::RecordedNotices().size(), 1u);
  EXPECT_EQ(GxDmaNotify::RecordedNotices()[0].length, 32u);
  ASSERT_EQ(g_callbackCalls.size(), 1u);
  EXPECT_EQ(g_callbackCalls[0].r3, kLowTransferComplete);

  // 16 bytes at offset 0 are no disc header read: nothing lies at disc byte 0.
  const std::string log = Logged([&] { EXPECT_FALSE(DvdLowRead(disc, kDst, 16, 0, kCallback)); });
  EXPECT_EQ(log, ErrorLine("<unmapped DVD offset>", 0, 16, "absolute DVD read offset is not mapped to a host file"));
  EXPECT_EQ(g_callbackCalls.back().r3, kLowTransferError);

  // Low-level offsets are in bytes and need no word alignment: 0x1002 gives file byte 2.
  EXPECT_TRUE(DvdLowRead(disc, kDst, 8, kHundredAt + 2, kCallback));
  EXPECT_EQ(Memory::Read8(kDst), 2u);
  // A zero-length read completes even where no file is mapped.
  EXPECT_TRUE(DvdLowRead(disc, kDst, 0, 0x7000000, kCallback));
  EXPECT_EQ(g_callbackCalls.back().r3, kLowTransferComplete);
  Logged([&] { EXPECT_FALSE(DvdLowRead(disc, kDst, 64, kHundredAt + 40, kCallback)); });
  // Even the header read, which needs no host file, fails when the destination is outside guest
  // memory.
  Logged([&] { EXPECT_FALSE(DvdLowRead(disc, 0x70000000, 32, 0, kCallback)); });
}

TEST_F(DvdReadTest, HostFileDeletedAfterInitialisation) {
  // The disc stays initialised and the index still lists the file, so the loss surfaces only when
  // a read opens it.
  std::filesystem::remove(hundredPath);
  EXPECT_EQ(Logged([&] { EXPECT_FALSE(DvdLowRead(disc, kDst, 8, kHundredAt, kCallback)); }),
            ErrorLine(hundredPath.string(), 0, 8, "host file is missing or cannot be opened"));
  EXPECT_EQ(g_callbackCalls.back().r3, kLowTransferError);
  // The next read reports the same host file and offset 0, which would otherwise be dropped as a
  // repeat.
  disc.loggedReadErrors.clear();
  EXPECT_EQ(Logged([&] { EXPECT_EQ(DvdReadPrio(disc, kFileInfo, kDst, 8, 0), -3); }),
            ErrorLine(hundredPath.string(), 0, 8, "host file is missing or cannot be opened"));
}

TEST_F(DvdReadTest, FixedAnswersAndTheDiskId) {
  Memory::Write32(0x80000000, 0x5758595A);
  constexpr uint32_t kRecord = 0x80520000;
  Memory::Write32(kRecord + 0x0C, 0x55);
  EXPECT_EQ(DVDLowInquiry_800A24A0(kRecord), 1);
  EXPECT_EQ(Memory::Read32(kRecord + 0x0C), 0u);
  EXPECT_EQ(DVDLowReadDiskID_800A14D0(kRecord), 1);
  EXPECT_EQ(Memory::Read32(kRecord), 0x5758595Au);
  EXPECT_EQ(Memory::Read16(kRecord + 4), 0x3031u);
  EXPECT_EQ(Memory::Read8(kRecord + 6), 1u);
  // Address 0 stands for no record: nothing is stored and the answer is still 1.
  EXPECT_EQ(DVDLowInquiry_800A24A0(0), 1);
  EXPECT_EQ(DVDLowReadDiskID_800A14D0(0), 1);
  EXPECT_EQ(DVDCheckDevice_800A0E10(), 1);
  EXPECT_EQ(DVDLowClearCoverInterrupt_800A35C0(), 1);
}

TEST(DvdResolveHostPathForTest, EmptyRequestsResolveToNothing) {
  EXPECT_EQ(DVDResolveHostPathForTest(nullptr), nullptr);
  EXPECT_EQ(DVDResolveHostPathForTest(""), nullptr);
}

TEST_F(DvdReadTest, ReplacementsAreRegisteredAtTheirGuestAddresses) {
  ASSERT_EQ(DvdReplacementRegistrations().size(), 11u);
  for (const TranslatedFunctionInfo& info : DvdReplacementRegistrations()) {
    // The lookup must return this module's own entry; another function registered at the same
    // address and taking precedence would show a different name.
    const TranslatedFunctionInfo* winner = TranslatedFunctionRegistry::FindByAddressPtrSlow(info.guestAddress);
    ASSERT_NE(winner, nullptr) << info.name;
    EXPECT_STREQ(winner->name, info.name);
    EXPECT_EQ(winner->kind, TranslatedFunctionKind::kNative);
    EXPECT_EQ(winner->rawDispatch, 1u);
  }
  // Through the guest ABI: r3..r6 in, r3 out, on the process's disc (not initialised here).
  CpuContext ctx{};
  ctx.r[1] = 0x81700000;
  ctx.r[3] = kFileInfo;
  ctx.r[4] = kDst;
  ctx.r[5] = 4;
  ctx.r[6] = 0;
  // The registers follow the argument order of DvdReadPrio without the disc: file info,
  // destination, length, offset. The fixture's disc is not the one used here, hence -3.
  Logged([&] { InvokeIndirectCpu(0x8009AF50, &ctx); });
  EXPECT_EQ(ctx.r[3], static_cast<uint32_t>(-3));
  // Cleared first so that the 1 can only come from the call.
  ctx.r[3] = 0;
  InvokeIndirectCpu(0x800A0E10, &ctx);
  EXPECT_EQ(ctx.r[3], 1u);
}
}  // namespace
