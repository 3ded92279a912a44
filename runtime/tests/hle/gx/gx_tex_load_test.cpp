// Texture loads: what the graphics layer cannot sample is refused with its line (within the caps) and the
// placeholder bound instead, the sampling values are clamped, and a map that already holds the same binding is
// not loaded again unless the object or its image changed. Palette loads check their slot.
#include "hle/gx/gx_tex_load.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gx_tex_obj_fixture.h"
#include "hle/gx/gx_tex_obj_init.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {
using GxTexObj::TexObjMeta;
using GxTexLoadTest = GxTexObjTest;

// The map id is part of the recorded text, so this string fits loads into map 0; the test that
// uses map 2 spells out its own.
constexpr const char* kPlaceholderLoad = "GXLoadTexObj(1x1 0x6 null, 0)";

// dataAddr takes the physical address, so the image the guest sees at 0x80500000 is given as
// 0x00500000. Fields not set here keep the defaults of TexObjMeta.
TexObjMeta Record(uint32_t dataAddr, uint16_t width, uint16_t height, uint32_t format) {
  TexObjMeta meta;
  meta.dataAddr = dataAddr;
  meta.width = width;
  meta.height = height;
  meta.format = format;
  return meta;
}

TEST_F(GxTexLoadTest, AnInvalidMapIdBindsNothingAndIsReportedAHundredAndTwentyEightTimes) {
  EXPECT_EQ(ErrorsOf([] { GX__LoadTexObj_80037780(kObj, 8); }),
            "[gx] GXLoadTexObj: invalid tex map id 8 (oa=0x80400000)\n");
  // With the call above this makes 128 reports, which uses up the cap exactly. ErrorsOf also keeps
  // the repeated text out of the test output.
  for (int i = 1; i < 128; ++i) ErrorsOf([] { GX__LoadTexObj_80037780(kObj, 8); });
  // A different bad id stays silent too, so the cap counts reports across ids and not per id.
  EXPECT_EQ(ErrorsOf([] { GX__LoadTexObj_80037780(kObj, 9); }), "");
  // No placeholder is bound either, unlike the refusals below, where the map itself is valid.
  EXPECT_THAT(CallsStartingWith("GXLoadTexObj("), IsEmpty());
}

// Records are seeded directly because the guest words could not express these sizes: the width
// field has ten bits and stores width minus one, so it ends at 1024.
TEST_F(GxTexLoadTest, RecordsTheLayerCannotSampleAreRefusedWithThePlaceholder) {
  struct Case {
    const char* name;
    TexObjMeta meta;
    const char* errors;  // empty for a load
  };
  // The cases sit on both sides of a limit where there is one. 4096 x 4096 I8 takes 0x1000000
  // bytes and ends at 0x01100000, inside MEM1, while 256 bytes from 0x017FFF80 end 0x80 past
  // 0x01800000. Formats 0x20 and 0x26 share bit 0x20 yet differ in outcome, so that bit alone does
  // not decide a refusal.
  const Case cases[] = {
      {"4096 x 4096 I8", Record(0x00100000, 4096, 4096, 1), ""},
      {"4097 x 1", Record(0x00100000, 4097, 1, 1),
       "[gx] GXLoadTexObj rejected reason=bad-dimensions oa=0x80400000 tid=0 4097x1 fmt=0x1\n"},
      {"a copy format", Record(0x00100000, 8, 8, 0x20),
       "[gx] GXLoadTexObj rejected reason=unsupported-format oa=0x80400000 tid=0 fmt=0x20 8x8\n"},
      {"format 7", Record(0x00100000, 8, 8, 7),
       "[gx] GXLoadTexObj rejected reason=unknown-format oa=0x80400000 tid=0 fmt=0x7 8x8\n"},
      {"YUVA8", Record(0x00100000, 8, 8, 0x26), ""},
      {"no image", Record(0, 8, 8, 6),
       "[gx] GXLoadTexObj rejected reason=invalid-meta oa=0x80400000 tid=0 data=0x00000000 8x8\n"},
      {"an image past the end of MEM1", Record(0x017FFF80, 8, 8, 6),
       "[gx] GXLoadTexObj rejected reason=data-out-of-range oa=0x80400000 tid=0 data=0x017FFF80 size=0x100 8x8 "
       "fmt=0x6 mip=0 maxLod=0 pc=0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder keeps its calls between cases; without this the count of one load would fail
    // from the second case on.
    GxRecorder::Log().clear();
    Seed(kObj, c.meta);
    const std::string errors = ErrorsOf([] { GX__LoadTexObj_80037780(kObj, 0); });
    const std::vector<std::string> loads = CallsStartingWith("GXLoadTexObj(");
    // A refusal also records one load, that of the placeholder. This has to be an ASSERT because
    // loads[0] is read below.
    ASSERT_EQ(loads.size(), 1u);
    if (c.errors[0] == '\0') {
      EXPECT_EQ(errors, "");
      EXPECT_NE(loads[0], kPlaceholderLoad);
    } else {
      // A substring match, since the out-of-range message goes on after "pc=0x" with a value the
      // table does not fix.
      EXPECT_THAT(errors, HasSubstr(c.errors));
      EXPECT_EQ(loads[0], kPlaceholderLoad);
    }
  }
}

TEST_F(GxTexLoadTest, AnObjectWithoutMetadataIsRefused) {
  EXPECT_EQ(ErrorsOf([] { GX__LoadTexObj_80037780(kObj, 2); }),
            "[gx] GXLoadTexObj rejected reason=no-metadata oa=0x80400000 tid=2\n");
  // The placeholder goes to the map that was asked for, here 2.
  EXPECT_THAT(CallsStartingWith("GXLoadTexObj("), ElementsAre("GXLoadTexObj(1x1 0x6 null, 2)"));
}

TEST_F(GxTexLoadTest, TheSameBindingIsLoadedOnceAndAnotherMapLoadsAgain) {
  GX__InitTexObj_80037030(kObj, kImage, 8, 8, 6, 0, 0, 0);
  GX__LoadTexObj_80037780(kObj, 0);
  GX__LoadTexObj_80037780(kObj, 0);
  EXPECT_EQ(CallsStartingWith("GXLoadTexObj(").size(), 1u);
  // What is bound is remembered per map, so map 0 holding this object does not suppress the load
  // into map 1.
  GX__LoadTexObj_80037780(kObj, 1);
  EXPECT_THAT(CallsStartingWith("GXLoadTexObj("),
              ElementsAre("GXLoadTexObj(8x8 0x6 0x80500000, 0)", "GXLoadTexObj(8x8 0x6 0x80500000, 1)"));
}

TEST_F(GxTexLoadTest, AWriteOverTheImageRepointsAndLoadsTheSameBindingAgain) {
  GX__InitTexObj_80037030(kObj, kImage, 8, 8, 6, 0, 0, 0);
  GX__LoadTexObj_80037780(kObj, 0);
  GX__LoadTexObj_80037780(kObj, 0);
  // Initialising and loading may already have recorded repoints, so the count is taken here and
  // only the increase is checked.
  const size_t repoints = CallsStartingWith("GXInitTexObjData(").size();
  // The write covers bytes 0x80 to 0x9F of a 256-byte image, so a change in the middle must count
  // as well as one at its start.
  MarkGxObjectsDirtyForDmaWrite(kImage + 0x80, 0x20);
  GX__LoadTexObj_80037780(kObj, 0);
  // The address is unchanged, yet the host object is given its data again before the load; a dirty
  // image must not be taken for the binding the map already holds.
  EXPECT_EQ(CallsStartingWith("GXInitTexObjData(").size(), repoints + 1);
  EXPECT_EQ(CallsStartingWith("GXLoadTexObj(").size(), 2u);
}

TEST_F(GxTexLoadTest, AnObjectFilledByCopyingAnothersWordsLoadsWithTheirSizeAndFormat) {
  // Set up without an image, then given the words of another object by a plain copy in guest memory.
  ErrorsOf([] { GX__InitTexObj_80037030(kObj, 0, 64, 64, 6, 0, 0, 0); });
  GX__InitTexObj_80037030(kObj2, kImage, 8, 8, 1, 0, 0, 0);
  // Eight words make up the whole 32-byte object. The copy bypasses the initialisers, so the
  // record of kObj still describes a 64 x 64 texture without an image until the load compares it
  // with the guest words.
  for (uint32_t at = 0; at < 32; at += 4) Memory::Write32(kObj + at, Memory::Read32(kObj2 + at));
  GX__LoadTexObj_80037780(kObj, 0);
  EXPECT_THAT(CallsStartingWith("GXLoadTexObj("), ElementsAre("GXLoadTexObj(8x8 0x1 0x80500000, 0)"));
}

TEST_F(GxTexLoadTest, ARefusedLoadClearsTheMapsBindingSoTheNextLoadHappens) {
  GX__InitTexObj_80037030(kObj, kImage, 8, 8, 6, 0, 0, 0);
  GX__LoadTexObj_80037780(kObj, 0);
  // The placeholder now occupies map 0. If the map still remembered kObj, the next load would be
  // skipped as a duplicate and the placeholder would stay bound.
  ErrorsOf([] { GX__LoadTexObj_80037780(kObj2, 0); });  // never initialised
  GX__LoadTexObj_80037780(kObj, 0);
  EXPECT_THAT(CallsStartingWith("GXLoadTexObj("),
              ElementsAre("GXLoadTexObj(8x8 0x6 0x80500000, 0)", kPlaceholderLoad, "GXLoadTexObj(8x8 0x6 0x80500000, 0)"));
}

// A 64 x 64 image halves six times down to 1 x 1, so a maximum LOD of 10 becomes 6. A maximum of
// -1 becomes 0 and pulls the minimum of 2 down with it. Filters 6 and 7 fall to 5 but 9 falls to
// 1, wrap 3 becomes 0, anisotropy 3 becomes 2, and the bias is held between -4 and 3.99.
TEST_F(GxTexLoadTest, SamplingValuesAreClampedToWhatTheLayerTakes) {
  struct Case {
    const char* name;
    uint32_t minFilter, magFilter, wrap, aniso;
    float minLod, maxLod, bias;
    uint8_t mipmap;
    const char* init;
    const char* lod;
  };
  const Case cases[] = {
      {"a maximum LOD above the mip levels", 1, 1, 0, 0, 0, 10, 0, 1, "GXInitTexObj(0x80500000, 64, 64, 0x6, 0, 0, true)",
       "GXInitTexObjLOD(1, 1, 0, 6, 0, false, false, 0)"},
      {"a negative maximum LOD", 1, 1, 0, 0, 2, -1, 0, 1, "GXInitTexObj(0x80500000, 64, 64, 0x6, 0, 0, true)",
       "GXInitTexObjLOD(1, 1, 0, 0, 0, false, false, 0)"},
      {"filter 6, wrap 3, anisotropy 3, bias 5", 6, 2, 3, 3, 0, 0, 5, 0,
       "GXInitTexObj(0x80500000, 64, 64, 0x6, 0, 0, false)", "GXInitTexObjLOD(5, 1, 0, 0, 3.99, false, false, 2)"},
      {"filter 7 and bias -6", 7, 0, 1, 1, 0, 0, -6, 0, "GXInitTexObj(0x80500000, 64, 64, 0x6, 1, 1, false)",
       "GXInitTexObjLOD(5, 0, 0, 0, -4, false, false, 1)"},
      {"filter 9", 9, 1, 2, 2, 0, 0, 0, 0, "GXInitTexObj(0x80500000, 64, 64, 0x6, 2, 2, false)",
       "GXInitTexObjLOD(1, 1, 0, 0, 0, false, false, 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GxRecorder::Log().clear();
    TexObjMeta meta = Record(0x00500000, 64, 64, 6);
    meta.minFilter = c.minFilter;
    meta.magFilter = c.magFilter;
    meta.wrapS = meta.wrapT = c.wrap;
    meta.maxAniso = c.aniso;
    meta.minLod = c.minLod;
    meta.maxLod = c.maxLod;
    meta.lodBias = c.bias;
    meta.mipmap = c.mipmap;
    Seed(kObj, meta);
    GX__LoadTexObj_80037780(kObj, 0);
    // The parenthesis in the prefix matters: without it the GXInitTexObjLOD and GXInitTexObjData
    // calls would match too.
    EXPECT_THAT(CallsStartingWith("GXInitTexObj("), ElementsAre(c.init));
    EXPECT_THAT(CallsStartingWith("GXInitTexObjLOD("), ElementsAre(c.lod));
  }
}

TEST_F(GxTexLoadTest, ALoadMarksTheGxDataBlockAndARefusalLeavesItAlone) {
  constexpr uint32_t kBlock = 0x8070C510;
  // The block is reached through this guest pointer, so it has to be stored before the loads.
  Memory::Write32(0x806F6D40, kBlock);
  // Starting from 0x10 shows that the load adds bit 0 and keeps what was set, giving 0x11. The
  // halfword below starts non-zero so that its clearing can be seen.
  Memory::Write32(kBlock + 0x5FC, 0x10);
  Memory::Write16(kBlock + 2, 0x1234);
  ErrorsOf([] { GX__LoadTexObj_80037780(kObj, 0); });  // no metadata
  EXPECT_EQ(Memory::Read32(kBlock + 0x5FC), 0x10u);
  EXPECT_EQ(Memory::Read16(kBlock + 2), 0x1234u);
  GX__InitTexObj_80037030(kObj, kImage, 8, 8, 6, 0, 0, 0);
  GX__LoadTexObj_80037780(kObj, 0);
  EXPECT_EQ(Memory::Read32(kBlock + 0x5FC), 0x11u);
  EXPECT_EQ(Memory::Read16(kBlock + 2), 0u);
}

TEST_F(GxTexLoadTest, ThePreloadedEntryLoadsIntoTheMapItIsGiven) {
  GX__InitTexObj_80037030(kObj, kImage, 8, 8, 6, 0, 0, 0);
  // Nothing else in this test loads the object, so the recorded call must come from this entry,
  // with the map id passed through.
  GX__LoadTexObjPreLoaded_80037610(kObj, 3);
  EXPECT_THAT(CallsStartingWith("GXLoadTexObj("), ElementsAre("GXLoadTexObj(8x8 0x6 0x80500000, 3)"));
}

TEST_F(GxTexLoadTest, PalettesLoadIntoTwentySlotsAndReinitialiseAfterAWrite) {
  constexpr uint32_t kTlut = 0x80420000;
  GX__InitTlutObj_800377e0(kTlut, 0x80600000, 1, 16);
  // Slot 19 is the last valid one, and 20 just below is the first to be refused.
  GX__LoadTlut_80037810(kTlut, 19);
  EXPECT_EQ(ErrorsOf([] { GX__LoadTlut_80037810(kTlut, 20); }),
            "[gx] GXLoadTlut: invalid TLUT index 20 (oa=0x80420000)\n");
  EXPECT_THAT(CallsStartingWith("GXLoadTlut("), ElementsAre("GXLoadTlut(0x80600000 16, 19)"));
  // Sixteen two-byte entries take 32 bytes; touching the first four is enough to mark the palette.
  MarkGxObjectsDirtyForDmaWrite(0x80600000, 4);
  GX__LoadTlut_80037810(kTlut, 0);
  // One call comes from the initialiser and one from the load after the write.
  EXPECT_EQ(CallsStartingWith("GXInitTlutObj(").size(), 2u);
  // Never initialised: logged, and an empty palette object is loaded.
  EXPECT_THAT(ErrorsOf([] { GX__LoadTlut_80037810(0x80420040, 1); }),
              HasSubstr("[gx] GXTex: invalid GXTlutObj @0x80420040 (PC=0x"));
  EXPECT_THAT(CallsStartingWith("GXLoadTlut("), ElementsAre("GXLoadTlut(0x80600000 16, 19)",
                                                            "GXLoadTlut(0x80600000 16, 0)", "GXLoadTlut(null 0, 1)"));
}
}  // namespace
