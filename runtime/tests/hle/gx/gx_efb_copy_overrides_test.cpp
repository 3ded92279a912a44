// EFB copy overrides: the texture copy's order of work, its destination record and the invalidation walk, and
// the copy modes mirrored into the guest GX data block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gx_bridge_fixture.h"
#include "hle/dvd/dvd_guest_transfer.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "hle/gx/gx_tex_obj_meta.h"
#include "hle/os/cache_operations.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "support/gx_recorders.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {
// An RGBA8 copy of w x h: 64 bytes per 4 x 4 tile.
void CopyOf(uint32_t destination, uint16_t width, uint16_t height) {
  GX__SetTexCopySrc_80035bc0(0, 0, width, height);
  GX__SetTexCopyDst_80035c30(width, height, 6, 0);
  GX__CopyTex_800364f0(destination, 1);
}

std::vector<std::string> Destroyed() {
  std::vector<std::string> lines;
  for (const std::string& line : GxRecorder::Log()) {
    if (line.rfind("GXDestroyCopyTex", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Each test starts with no recorded destinations.
class GxEfbCopyTest : public GxBridgeTest {
 public:
  void SetUp() override {
    GxBridgeTest::SetUp();
    InvalidateEfbCopyDestinationsForRange(0, 0xFFFFFFFF);
    GxRecorder::Log().clear();
  }
};
}  // namespace

TEST_F(GxEfbCopyTest, ATextureCopyDrainsReappliesItsSourceAndCopies) {
  GX__SetTexCopySrc_80035bc0(8, 16, 64, 32);
  GX__SetTexCopyDst_80035c30(64, 32, 6, 2);
  GxRecorder::Log().clear();
  GX__CopyTex_800364f0(0x80400000, 1);
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXDrawDone()", "GXSetTexCopySrc(8, 16, 64, 32)",
                                             "GXCopyTex(destination, true)", "GXSetTexCopySrc(8, 16, 64, 32)"));
}

TEST_F(GxEfbCopyTest, AWriteThroughAnotherMirrorDropsTheCopyTexture) {
  CopyOf(0x80001000, 4, 1);  // one RGBA8 tile: 64 bytes
  GxRecorder::Log().clear();
  InvalidateEfbCopyDestinationsForRange(0x00001020, 16);
  EXPECT_THAT(Destroyed(), ElementsAre("GXDestroyCopyTex(destination)"));
  GxRecorder::Log().clear();
  InvalidateEfbCopyDestinationsForRange(0x80001000, 64);
  EXPECT_THAT(Destroyed(), IsEmpty()) << "removed once";
}

TEST_F(GxEfbCopyTest, WritesThatOnlyTouchTheEdgesLeaveTheEntry) {
  CopyOf(0x80001000, 4, 1);
  GxRecorder::Log().clear();
  InvalidateEfbCopyDestinationsForRange(0x80000FF0, 16);
  InvalidateEfbCopyDestinationsForRange(0x80001040, 16);
  EXPECT_THAT(Destroyed(), IsEmpty());
  InvalidateEfbCopyDestinationsForRange(0x8000103F, 1);
  EXPECT_THAT(Destroyed(), ElementsAre("GXDestroyCopyTex(destination)"));
}

TEST_F(GxEfbCopyTest, ALargeCopyIsFoundFromAWriteNearItsEnd) {
  CopyOf(0x80100000, 256, 128);  // 0x20000 bytes
  GxRecorder::Log().clear();
  InvalidateEfbCopyDestinationsForRange(0x80100000 + 0x1FFFF, 1);
  EXPECT_THAT(Destroyed(), ElementsAre("GXDestroyCopyTex(destination)"));
}

TEST_F(GxEfbCopyTest, ACopyIsGivenItsDestinationOnlyWhenAllOfItLiesInGuestMemory) {
  struct Case {
    uint32_t destination;
    const char* copy;
  };
  // 64 bytes of RGBA8 before the end of MEM1 (0x81800000).
  for (const Case& c : {Case{0x817FFFC0, "GXCopyTex(destination, true)"}, Case{0x817FFFE0, "GXCopyTex(null, true)"}}) {
    InvalidateEfbCopyDestinationsForRange(0, 0xFFFFFFFF);
    GxRecorder::Log().clear();
    CopyOf(c.destination, 4, 4);
    EXPECT_THAT(GxRecorder::Log(), testing::Contains(c.copy)) << std::hex << c.destination;
    // Recorded either way.
    InvalidateEfbCopyDestinationsForRange(c.destination + 0x10, 1);
    EXPECT_THAT(Destroyed(), testing::SizeIs(1)) << std::hex << c.destination;
  }
}

TEST_F(GxEfbCopyTest, ACopyThroughAnotherMirrorReplacesTheEntryWithItsOwnSize) {
  CopyOf(0x80100000, 256, 128);  // 0x20000 bytes
  CopyOf(0xC0100000, 4, 1);      // 64 bytes at the same memory
  GxRecorder::Log().clear();
  InvalidateEfbCopyDestinationsForRange(0x80101000, 16);
  EXPECT_THAT(Destroyed(), IsEmpty()) << "past the latest copy's 64 bytes";
  InvalidateEfbCopyDestinationsForRange(0x00100030, 16);
  EXPECT_THAT(Destroyed(), ElementsAre("GXDestroyCopyTex(destination)"));
}

TEST_F(GxEfbCopyTest, OneWriteDropsEveryDestinationItOverlapsAndKeepsTheOthers) {
  CopyOf(0x80200000, 256, 128);  // 0x20000 bytes: the largest, so the walk starts 0x20000 below a write
  CopyOf(0x80300000, 4, 1);      // 64 bytes each
  CopyOf(0x80300100, 4, 1);
  CopyOf(0x80300200, 4, 1);
  GxRecorder::Log().clear();
  InvalidateEfbCopyDestinationsForRange(0x80300030, 0xE0);  // the first two
  EXPECT_THAT(Destroyed(), testing::SizeIs(2));
  // What is left: the large copy and the third small one, each dropped once by a write into it.
  for (const uint32_t inside : {0x80300000u, 0x80300100u, 0x80300200u, 0x80200000u, 0x8021FFFFu}) {
    GxRecorder::Log().clear();
    InvalidateEfbCopyDestinationsForRange(inside, 1);
    const bool kept = inside == 0x80300200 || inside == 0x80200000;
    EXPECT_THAT(Destroyed(), testing::SizeIs(kept ? 1 : 0)) << std::hex << inside;
  }
}

// Disc reads and data-cache operations announce the memory they touch to the runtime's listener; a copy made for it
// is dropped.
TEST_F(GxEfbCopyTest, DiscReadsAndCacheOperationsOverADestinationDropIt) {
  const GxDmaNotify::ScopedListener listener(&MarkGxObjectsDirtyForDmaWrite);
  struct Case {
    const char* name;
    void (*write)(uint32_t guestAddr, uint32_t length);
  };
  const Case cases[] = {
      {"disc read", [](uint32_t a, uint32_t n) { CopyToGuestAsDma(a, std::vector<uint8_t>(n, 0x5A), n); }},
      {"DCInvalidateRange", &DCInvalidateRange_800460b0},
      {"DCFlushRange", &DCFlushRange_800460e0},
      {"DCStoreRange", &DCStoreRange_80046110},
  };
  for (const Case& c : cases) {
    CopyOf(0x80001000, 4, 4);
    GxRecorder::Log().clear();
    c.write(0x80000FC0, 0x40);  // ends where the copy starts
    EXPECT_THAT(Destroyed(), IsEmpty()) << c.name;
    c.write(0x80001030, 8);
    EXPECT_THAT(Destroyed(), ElementsAre("GXDestroyCopyTex(destination)")) << c.name;
  }
}

// Before a cache operation lets the CPU read a destination again, the copy owed there is written into it; a disc
// read brings data of its own and only drops the copy.
TEST_F(GxEfbCopyTest, CacheOperationsOverADestinationWriteItsCopyBeforeDroppingIt) {
  const GxDmaNotify::ScopedListener listener(&MarkGxObjectsDirtyForDmaWrite);
  struct ScopedCacheSync {
    ScopedCacheSync() { GxGuestWrite::InstallCacheSyncListener(&LandEfbCopiesForRange); }
    ~ScopedCacheSync() { GxGuestWrite::InstallCacheSyncListener(nullptr); }
  } cacheSync;
  struct Case {
    const char* name;
    void (*write)(uint32_t guestAddr, uint32_t length);
    std::vector<std::string> calls;
  };
  const std::vector<std::string> landedThenDropped{"tessera_flush_efb_copy_to_ram(destination)",
                                                   "GXDestroyCopyTex(destination)"};
  const Case cases[] = {
      {"disc read", [](uint32_t a, uint32_t n) { CopyToGuestAsDma(a, std::vector<uint8_t>(n, 0x5A), n); },
       {"GXDestroyCopyTex(destination)"}},
      {"DCInvalidateRange", &DCInvalidateRange_800460b0, landedThenDropped},
      {"DCFlushRange", &DCFlushRange_800460e0, landedThenDropped},
      {"DCStoreRange", &DCStoreRange_80046110, landedThenDropped},
  };
  for (const Case& c : cases) {
    CopyOf(0x80001000, 4, 4);
    GxRecorder::Log().clear();
    c.write(0x80000FC0, 0x40);  // ends where the copy starts
    EXPECT_THAT(GxRecorder::Log(), IsEmpty()) << c.name;
    c.write(0x80001030, 8);
    EXPECT_EQ(GxRecorder::Log(), c.calls) << c.name;
  }
}

TEST_F(GxEfbCopyTest, ACopyToAddressZeroIsPerformedAndRecorded) {
  CopyOf(0, 4, 1);
  EXPECT_THAT(GxRecorder::Log(), testing::Contains("GXCopyTex(null, true)"));
  GxRecorder::Log().clear();
  InvalidateEfbCopyDestinationsForRange(0, 1);
  EXPECT_THAT(Destroyed(), ElementsAre("GXDestroyCopyTex(null)"));
}

TEST_F(GxEfbCopyTest, ADestinationOfWidthZeroIsNotRecorded) {
  CopyOf(0x80001000, 0, 4);
  GxRecorder::Log().clear();
  InvalidateEfbCopyDestinationsForRange(0x80001000, 64);
  EXPECT_THAT(Destroyed(), IsEmpty());
}

TEST_F(GxEfbCopyTest, ClampAndFrameToFieldAreMirroredIntoTheDataBlockOnlyAfterGXInit) {
  GX__SetCopyClamp_80035d60(3);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x23C), 0u);
  Memory::Write32(GxData::kBlockPointer, GxData::kBlock);
  Memory::Write32(GxData::kBlock + 0x24C, 0x3000);
  GX__SetDispCopyFrame2Field_80035d40(5);
  GX__SetCopyClamp_80035d60(2);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x23C), 0x1002u);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x24C), 0x2u);
}

TEST_F(GxEfbCopyTest, TheCopyFilterTablesAreReadFromGuestMemoryOrZero) {
  for (uint32_t i = 0; i < 24; ++i) Memory::Write8(0x80300000 + i, static_cast<uint8_t>(i));
  GX__SetCopyFilter_800361a0(1, 0x80300000, 0, 0);
  EXPECT_THAT(GxRecorder::Log(),
              ElementsAre("GXSetCopyFilter(true, 000102030405060708090A0B0C0D0E0F1011121314151617, false, "
                          "00000000000000)"));
}
