// The texture-object records: guest words read back into metadata, the dirty mark kept or set when the words
// change, DMA-style writes marking exactly the objects whose images they touch, and the index update that
// becomes a full rebuild for large batches.
#include "hle/gx/gx_tex_obj_meta.h"

#include <gtest/gtest.h>

#include "gx_tex_obj_fixture.h"
#include "hle/gx/gx_tex_obj_init.h"

namespace {
using namespace GxTexObj;
using GxTexObjMetaTest = GxTexObjTest;

void WriteObject(uint32_t obj, uint32_t image0, uint32_t image3, uint32_t format, uint8_t flags) {
  Memory::Write32(obj + 8, image0);
  Memory::Write32(obj + 12, image3);
  Memory::Write32(obj + 0x14, format);
  Memory::Write8(obj + 0x1F, flags);
}

TEST_F(GxTexObjMetaTest, GuestWordsReadBackIntoMetadata) {
  struct Case {
    const char* name;
    uint32_t image0, image3, format;
    uint8_t flags;
    uint32_t wantData, wantFormat;
    uint16_t wantWidth, wantHeight;
  };
  const Case cases[] = {
      {"direct colour written by the game, its format from image0", 15 | 7 << 10 | 5 << 20, 0x80500000 >> 5, 0x77, 2,
       0x00500000, 5, 16, 8},
      {"an unknown format word with CMPR in image0", 7 | 7 << 10 | 14 << 20, 0x00500000 >> 5, 0x77, 0, 0x00500000, 14,
       8, 8},
      {"colour-indexed with an unknown format", 7 | 7 << 10 | 7 << 20, 0x00500000 >> 5, 0x77, 0, 0, 0, 0, 0},
      {"colour-indexed without an image", 7 | 7 << 10 | 9 << 20, 0, 9, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteObject(kObj, c.image0, c.image3, c.format, c.flags);
    const TexObjMeta meta = ExtractTexObjMetaFromGuest(kObj);
    EXPECT_EQ(meta.dataAddr, c.wantData);
    EXPECT_EQ(meta.format, c.wantFormat);
    EXPECT_EQ(meta.width, c.wantWidth);
    EXPECT_EQ(meta.height, c.wantHeight);
    EXPECT_EQ(meta.dirty, 1);
  }
}

TEST_F(GxTexObjMetaTest, ChangedWordsKeepTheDirtyMarkUnlessTheImageChanged) {
  struct Case {
    const char* name;
    uint32_t offset, value;
    uint8_t wantDirty;
  };
  const Case cases[] = {
      {"LOD bias", 0x00, 0x90 | 8 << 9, 0},
      {"maximum LOD", 0x04, 0x0100, 1},
      {"mipmap flag", 0x1C, 0x00040303, 1},  // load count 4, load format 3, flags 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GX__InitTexObj_80037030(kObj, kImage, 8, 8, 6, 0, 0, 0);
    GX__LoadTexObj_80037780(kObj, 0);
    ASSERT_EQ(Slot(kObj).meta.dirty, 0);
    Memory::Write32(kObj + c.offset, c.value);
    const std::lock_guard lock(g_texObjMutex);
    TexObjMeta out;
    ASSERT_TRUE(TryGetOrExtractTexObjMeta(kObj, out));
    EXPECT_EQ(out.dirty, c.wantDirty);
  }
}

TEST_F(GxTexObjMetaTest, WritesMarkTheImagesTheyTouch) {
  struct Case {
    const char* name;
    uint32_t addr, length;
    uint8_t wantFirst, wantSecond;
  };
  // 8 x 8 RGBA8 images of 256 bytes at 0x00500000 and 0x00500400.
  const Case cases[] = {
      {"the tail of the first image", 0x805000F0, 0x20, 1, 0},
      {"the uncached mirror", 0xC05000F0, 0x10, 1, 0},
      {"ending where the second starts", 0x80500300, 0x100, 0, 0},
      {"between the two", 0x80500100, 0x300, 0, 0},
      {"over both", 0x00500000, 0x401, 1, 1},
      {"outside main RAM", 0xE0500000, 0x1000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GX__InitTexObj_80037030(kObj, kImage, 8, 8, 6, 0, 0, 0);
    GX__InitTexObj_80037030(kObj2, kImage2, 8, 8, 6, 0, 0, 0);
    GX__LoadTexObj_80037780(kObj, 0);
    GX__LoadTexObj_80037780(kObj2, 1);
    MarkGxObjectsDirtyForDmaWrite(c.addr, c.length);
    EXPECT_EQ(Slot(kObj).meta.dirty, c.wantFirst);
    EXPECT_EQ(Slot(kObj2).meta.dirty, c.wantSecond);
  }
}

TEST_F(GxTexObjMetaTest, LargeBatchesOfQueuedSlotsRebuildTheIndex) {
  constexpr uint32_t kObjects = 0x80700000;
  const auto initAll = [](uint32_t count, uint32_t imageBase) {
    for (uint32_t i = 0; i < count; ++i) GX__InitTexObj_80037030(kObjects + 32 * i, imageBase + 256 * i, 8, 8, 6, 0, 0, 0);
  };
  initAll(200, 0x80100000);
  MarkTexObjsDirtyForRange(0x80000000, 4);  // the first update is a full rebuild
  ASSERT_FALSE(g_texObjIntervalsRebuildAll);
  // One large image raises the largest size; shrinking it again does not lower it between rebuilds.
  GX__InitTexObj_80037030(kObj, kImage, 256, 256, 6, 0, 0, 0);
  MarkTexObjsDirtyForRange(0x80000000, 4);
  EXPECT_EQ(g_texObjIntervalMaxSize, 256u * 256 * 4);
  GX__InitTexObj_80037030(kObj, kImage, 8, 8, 6, 0, 0, 0);
  initAll(100, 0x80200000);  // 100 moved entries: incremental to the end
  MarkTexObjsDirtyForRange(0x80000000, 4);
  EXPECT_EQ(g_texObjIntervalMaxSize, 256u * 256 * 4);
  initAll(200, 0x80300000);  // 200: after 64 changes more than 64 remain, so the whole index is rebuilt
  MarkTexObjsDirtyForRange(0x80000000, 4);
  EXPECT_EQ(g_texObjIntervalMaxSize, 256u);
  EXPECT_TRUE(g_texObjIntervalsPending.empty());
  ASSERT_EQ(g_texObjIntervals.size(), 201u);
  for (size_t i = 1; i < g_texObjIntervals.size(); ++i) {
    EXPECT_LT(g_texObjIntervals[i - 1].start, g_texObjIntervals[i].start);
  }
  // The moved images are where the index finds them.
  Slot(kObjects + 32 * 150).meta.dirty = 0;
  MarkTexObjsDirtyForRange(0x80300000 + 256 * 150, 1);
  EXPECT_EQ(Slot(kObjects + 32 * 150).meta.dirty, 1);
}

TEST_F(GxTexObjMetaTest, PaletteWritesMarkOnlyValidPalettesTheyTouch) {
  constexpr uint32_t kTlut = 0x80420000, kBadTlut = 0x80420010;
  GX__InitTlutObj_800377e0(kBadTlut, 0x80600000, 1, 0);
  MarkTlutObjsDirtyForRange(0x80600000, 0x100);
  EXPECT_EQ(g_TlutObjMeta[kBadTlut].dirty, 0);
  EXPECT_EQ(g_tlutObjBoundsStart, 0u);
  EXPECT_EQ(g_tlutObjBoundsEnd, 0u);
  GX__InitTlutObj_800377e0(kTlut, 0x80600000, 1, 16);  // 32 bytes
  MarkTlutObjsDirtyForRange(0x80600020, 0x10);
  EXPECT_EQ(g_TlutObjMeta[kTlut].dirty, 0);
  MarkTlutObjsDirtyForRange(0x8060001E, 2);
  EXPECT_EQ(g_TlutObjMeta[kTlut].dirty, 1);
  EXPECT_EQ(g_TlutObjMeta[kBadTlut].dirty, 0);
  EXPECT_EQ(g_tlutObjBoundsStart, 0x00600000u);
  EXPECT_EQ(g_tlutObjBoundsEnd, 0x00600020u);
}
}  // namespace
