// Texture-object initialisers write the console library's GXTexObj words, the setters rewrite their bits, the
// getters read the record back, and palette objects are initialised only when their data is valid.
#include "hle/gx/gx_tex_obj_init.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>

#include "gx_tex_obj_fixture.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {
using GxTexObjInitTest = GxTexObjTest;

// Offset 0x10, the user data, has no member here and is checked on its own.
struct Words {
  uint32_t mode0, mode1, image0, image3, format, tlutName;
  uint16_t loadCount;
  uint8_t loadFormat, flags;
};

// The values fill the struct by position, so their order must follow its members.
Words WordsAt(uint32_t obj) {
  return {Memory::Read32(obj),        Memory::Read32(obj + 4),    Memory::Read32(obj + 8),
          Memory::Read32(obj + 12),   Memory::Read32(obj + 0x14), Memory::Read32(obj + 0x18),
          Memory::Read16(obj + 0x1C), Memory::Read8(obj + 0x1E),  Memory::Read8(obj + 0x1F)};
}

TEST_F(GxTexObjInitTest, FreshObjectsGetTheConsoleLibrarysWords) {
  struct Case {
    const char* name;
    uint32_t width, height, format, wrapS, wrapT, mipmap;
    bool colourIndexed;
    Words want;
  };
  // image3 is the physical image address 0x00500000 >> 5.
  const Case cases[] = {
      {"mipmapped 256 x 64 RGBA8", 256, 64, 6, 1, 2, 1, false,
       {0xD9, 0x8000, 0x0060FCFF, 0x28000, 6, 0, 64 * 16, 3, 3}},
      {"mipmapped 64 x 64 C8", 64, 64, 9, 0, 0, 1, true, {0xB0, 0x6000, 0x0090FC3F, 0x28000, 9, 5, 8 * 16, 2, 1}},
      {"12 x 12 I4", 12, 12, 0, 0, 1, 0, false, {0x94, 0, 0x00002C0B, 0x28000, 0, 0, 4, 1, 2}},
      {"6 x 5 RGBA8", 6, 5, 6, 2, 0, 0, false, {0x92, 0, 0x00601005, 0x28000, 6, 0, 4, 3, 2}},
  };
  // The same object is reused without being cleared, so an initialiser must write all these words:
  // the palette name 5 left by the C8 case has to be 0 again in the I4 case after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.colourIndexed) {
      GX__InitTexObjCI_80037240(kObj, kImage, c.width, c.height, c.format, c.wrapS, c.wrapT, c.mipmap, 5);
    } else {
      GX__InitTexObj_80037030(kObj, kImage, c.width, c.height, c.format, c.wrapS, c.wrapT, c.mipmap);
    }
    const Words got = WordsAt(kObj);
    // Wrap S is in bits 0-1, wrap T in bits 2-3, magnification in bit 4 and the minification code
    // from bit 5. For the first case 1 | 2 << 2 | 0x10 | 6 << 5 gives 0xD9.
    EXPECT_EQ(got.mode0, c.want.mode0);
    // The maximum LOD is kept in sixteenths from bit 8: 256 halves eight times, 8 * 16 is 0x80,
    // hence 0x8000.
    EXPECT_EQ(got.mode1, c.want.mode1);
    // Width minus one, height minus one from bit 10 and the format from bit 20: 12 x 12 I4 gives
    // 11 | 11 << 10, which is 0x2C0B.
    EXPECT_EQ(got.image0, c.want.image0);
    EXPECT_EQ(got.image3, c.want.image3);
    EXPECT_EQ(got.format, c.want.format);
    EXPECT_EQ(got.tlutName, c.want.tlutName);
    // The count is in whole tiles, rounded up on both axes. 6 x 5 RGBA8 in 4 x 4 tiles needs 2 *
    // 2, and 12 x 12 I4 in 8 x 8 tiles needs 2 * 2 as well.
    EXPECT_EQ(got.loadCount, c.want.loadCount);
    EXPECT_EQ(got.loadFormat, c.want.loadFormat);
    // Bit 0 means mipmapped and bit 1 direct colour, so the mipmapped C8 object has 1 and the
    // plain I4 object 2.
    EXPECT_EQ(got.flags, c.want.flags);
    EXPECT_EQ(Memory::Read32(kObj + 0x10), 0u);
  }
}

TEST_F(GxTexObjInitTest, AZeroWidthIsLoggedAndReadsBackAs1024Texels) {
  const std::string errors = ErrorsOf([] { GX__InitTexObj_80037030(kObj, kImage, 0, 8, 1, 0, 0, 0); });
  EXPECT_THAT(errors, HasSubstr("[gx] GXInitTexObj zero size oa=0x80400000 da=0x80500000 w=0 h=8 f=1 ws=0 wt=0 m=0 "));
  // The field stores width minus one, so zero wraps to all ten bits set, and adding one on reading
  // gives 1024.
  EXPECT_EQ(Memory::Read32(kObj + 8) & 0x3FF, 0x3FFu);
}

TEST_F(GxTexObjInitTest, TheImagePointerCoversTheWholeImage) {
  // 256 bytes of RGBA8: ending exactly at the end of MEM1 they are guest memory, 128 bytes later they are not.
  GX__InitTexObj_80037030(kObj, 0x817FFF00, 8, 8, 6, 0, 0, 0);
  const std::string errors = ErrorsOf([] { GX__InitTexObj_80037030(kObj2, 0x817FFF80, 8, 8, 6, 0, 0, 0); });
  EXPECT_THAT(errors, HasSubstr("GX guest pointer"));
  // A bad image pointer does not stop the host call: the second object is still initialised, with
  // its size and format but a null image.
  EXPECT_THAT(CallsStartingWith("GXInitTexObj("),
              ElementsAre("GXInitTexObj(0x817FFF00, 8, 8, 0x6, 0, 0, false)", "GXInitTexObj(null, 8, 8, 0x6, 0, 0, false)"));
}

TEST_F(GxTexObjInitTest, LodSetterClampsTheLodsAndRewritesTheirBits) {
  struct Case {
    float minLod, maxLod;
    uint32_t mode1Low;
    float storedMin, storedMax;
  };
  // LODs are stored in sixteenths, the minimum in the low byte and the maximum above it. A minimum
  // of -1 becomes 0 and 4 * 16 gives 0x40, so the word is 0x4000; a minimum of 6 is lowered to the
  // maximum of 4, giving 0x4040.
  const Case cases[] = {{-1.0f, 4.0f, 0x4000, 0.0f, 4.0f}, {6.0f, 4.0f, 0x4040, 4.0f, 4.0f}};
  for (const Case& c : cases) {
    GX__InitTexObj_80037030(kObj, kImage, 64, 64, 6, 0, 0, 1);
    // The last three arguments are bias clamp, edge LOD and anisotropy. Edge LOD is stored
    // inverted: 0 here sets bit 8 of mode0.
    GX__InitTexObjLOD_80037290(kObj, 5, 1, c.minLod, c.maxLod, 0.5f, 1, 0, 2);
    EXPECT_EQ(Memory::Read32(kObj + 4) & 0xFFFF, c.mode1Low);
    // mag linear, min linear-mip-linear (hardware 6), edge LOD off, bias 16/32, anisotropy 2, bias clamp.
    EXPECT_EQ(Memory::Read32(kObj) & ~0xFu, 0x10u | 6u << 5 | 1u << 8 | 16u << 9 | 2u << 19 | 1u << 21);
    EXPECT_EQ(Slot(kObj).meta.minLod, c.storedMin);
    EXPECT_EQ(Slot(kObj).meta.maxLod, c.storedMax);
  }
  // The host receives the clamped LODs and the filter number as passed, 5, not the hardware code 6
  // that goes into mode0.
  EXPECT_THAT(CallsStartingWith("GXInitTexObjLOD("), ElementsAre("GXInitTexObjLOD(5, 1, 0, 4, 0.5, true, false, 2)",
                                                                 "GXInitTexObjLOD(5, 1, 4, 4, 0.5, true, false, 2)"));
}

TEST_F(GxTexObjInitTest, FieldSettersRewriteOnlyTheirBits) {
  GX__InitTexObj_80037030(kObj, kImage, 8, 8, 6, 0, 0, 0);  // mode0 0x90
  GX__InitTexObjFilter_800373e0(kObj, 1, 2);                // only magnification 1 sets bit 4
  // Minification 1 has the hardware code 4, and 4 << 5 is the 0x80 that remains once bit 4 is
  // cleared.
  EXPECT_EQ(Memory::Read32(kObj), 0x80u);
  GX__InitTexObjWrapMode_800373b0(kObj, 2, 1);
  // Wrap S 2 and wrap T 1 << 2 add 6, while the filter bits from the step before must survive.
  EXPECT_EQ(Memory::Read32(kObj), 0x86u);
  GX__InitTexObjTlut_800373d0(kObj, 7);
  EXPECT_EQ(Memory::Read32(kObj + 0x18), 7u);
  GX__InitTexObjUserData_80037410(kObj, 0x80600000);
  EXPECT_EQ(Memory::Read32(kObj + 0x10), 0x80600000u);
  EXPECT_EQ(Slot(kObj).meta.userData, 0x80600000u);
  EXPECT_THAT(CallsStartingWith("GXInitTexObjWrapMode("), ElementsAre("GXInitTexObjWrapMode(2, 1)"));
  EXPECT_THAT(CallsStartingWith("GXInitTexObjTlut("), ElementsAre("GXInitTexObjTlut(7)"));
  EXPECT_THAT(CallsStartingWith("GXInitTexObjUserData("), ElementsAre("GXInitTexObjUserData(0x80600000)"));
}

TEST_F(GxTexObjInitTest, TheLodBiasIsClampedToItsFieldAndReachesTheHostWithTheStoredLods) {
  struct Case {
    float bias;
    float stored;
    uint32_t field;  // mode0 bits 9-16
  };
  // The field is the clamped bias times 32, truncated, as an eight-bit two's complement number:
  // 3.99 * 32 is 127.68 and gives 127, -4 gives -128 or 0x80, and -0.5 gives -16 or 0xF0.
  const Case cases[] = {{1.5f, 1.5f, 48}, {5.0f, 3.99f, 127}, {4.0f, 3.99f, 127}, {-10.0f, -4.0f, 0x80},
                        {-0.5f, -0.5f, 0xF0}};
  for (const Case& c : cases) {
    GX__InitTexObj_80037030(kObj, kImage, 64, 64, 6, 1, 2, 1);  // mode0 0xD9
    // These LODs, flags and anisotropy differ from what a fresh object has, so the bias setter
    // must take them from the record to pass them on.
    GX__InitTexObjLOD_80037290(kObj, 5, 1, 1.0f, 4.0f, 0.0f, 1, 1, 2);
    // Drops the calls made while setting up, so that the check below sees the bias setter's single
    // call.
    GxRecorder::Log().clear();
    GX__InitTexObjLODBias_80170b94(kObj, c.bias);
    EXPECT_EQ(Slot(kObj).meta.lodBias, c.stored) << c.bias;
    // With the bias field masked out, the filter and wrap bits, the bias clamp in bit 21 and the
    // anisotropy from bit 19 must be as they were. Edge LOD is on, so bit 8 stays clear.
    EXPECT_EQ(Memory::Read32(kObj) & ~(0xFFu << 9), 0xD9u | 1u << 21 | 2u << 19) << c.bias;
    EXPECT_EQ((Memory::Read32(kObj) >> 9) & 0xFF, c.field) << c.bias;
    EXPECT_THAT(GxRecorder::Log(),
                ElementsAre(fmt::format("GXInitTexObjLOD(5, 1, 1, 4, {}, true, true, 2)", c.stored))) << c.bias;
  }
}

TEST_F(GxTexObjInitTest, GettersReadGuestWordsOrReportAFailure) {
  constexpr uint32_t kOut = 0x80410000;
  // Filled with ones so that the zeros checked below prove that the failing getter writes its
  // outputs.
  for (uint32_t i = 0; i < 8; ++i) Memory::Write32(kOut + 4 * i, 0xFFFFFFFF);
  const std::string errors = ErrorsOf(
      [] { GX__GetTexObjAll_80037430(kObj, kOut, kOut + 4, kOut + 8, kOut + 12, kOut + 16, kOut + 20, kOut + 24); });
  EXPECT_EQ(errors, "[gx] GXGetTexObjAll: failed to get metadata for GXTexObj @0x80400000\n");
  EXPECT_EQ(Memory::Read32(kOut), 0u);
  EXPECT_EQ(Memory::Read16(kOut + 4), 0u);
  EXPECT_EQ(Memory::Read8(kOut + 24), 0u);
  // An object the game wrote itself: 16 x 8 RGB5A3, direct colour, image at cached 0x80500000.
  Memory::Write32(kObj + 8, 15 | 7 << 10 | 5 << 20);
  // The shift keeps the cached address bit in the word, and the getter has to drop it to return a
  // physical address.
  Memory::Write32(kObj + 12, 0x80500000 >> 5);
  Memory::Write32(kObj + 0x14, 5);
  Memory::Write8(kObj + 0x1F, 2);
  // No initialiser ran for this object, so the record is built from its words. The last three
  // outputs are null and the first four are still filled.
  GX__GetTexObjAll_80037430(kObj, kOut, kOut + 4, kOut + 8, kOut + 12, 0, 0, 0);
  EXPECT_EQ(Memory::Read32(kOut), 0x00500000u);  // the physical address
  EXPECT_EQ(Memory::Read16(kOut + 4), 16u);
  EXPECT_EQ(Memory::Read16(kOut + 8), 8u);
  EXPECT_EQ(Memory::Read32(kOut + 12), 5u);
  GX__InitTexObj_80037030(kObj2, kImage, 8, 8, 6, 0, 0, 0);
  GX__InitTexObjLOD_80037290(kObj2, 4, 1, 1.0f, 2.0f, -1.0f, 0, 1, 1);
  // The two flags are single bytes at offsets 20 and 21, sharing one word; the other outputs take
  // a word of their own.
  GX__GetTexObjLODAll_80037520(kObj2, kOut, kOut + 4, kOut + 8, kOut + 12, kOut + 16, kOut + 20, kOut + 21, kOut + 24);
  EXPECT_EQ(Memory::Read32(kOut), 4u);
  EXPECT_EQ(Memory::Read32(kOut + 4), 1u);
  EXPECT_EQ(std::bit_cast<float>(Memory::Read32(kOut + 8)), 1.0f);
  EXPECT_EQ(std::bit_cast<float>(Memory::Read32(kOut + 12)), 2.0f);
  EXPECT_EQ(std::bit_cast<float>(Memory::Read32(kOut + 16)), -1.0f);
  EXPECT_EQ(Memory::Read8(kOut + 21), 1u);
  EXPECT_EQ(Memory::Read32(kOut + 24), 1u);
}

TEST_F(GxTexObjInitTest, PaletteObjectsAreInitialisedOnlyFromValidData) {
  constexpr uint32_t kTlut = 0x80420000;
  struct Case {
    uint32_t palette, format, entries;
    const char* errors;
  };
  // Sixteen entries need 32 bytes, but from 0x017FFFF0 only 16 remain before the end of MEM1,
  // which makes the last case a range error.
  const Case cases[] = {
      {0x80600000, 1, 0, "[gx] invalid TLUT data (oa=0x80420000)\n"},
      {0, 1, 16, "[gx] invalid TLUT data (oa=0x80420000)\n"},
      {0x80600000, 3, 16, "[gx] invalid TLUT format 0x3 (oa=0x80420000)\n"},
      {0x817FFFF0, 1, 16, "[gx] invalid TLUT range (oa=0x80420000 data=0x017FFFF0 entries=16)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorsOf([&] { GX__InitTlutObj_800377e0(kTlut, c.palette, c.format, c.entries); }), c.errors);
    // A refused palette is not marked dirty and has no host object, so one failed call leaves
    // nothing behind that affects the next case.
    EXPECT_EQ(GxTexObj::g_TlutObjMeta[kTlut].dirty, 0);
    EXPECT_FALSE(GxTexObj::g_HostTlutObjMap[kTlut].constructed);
  }
  EXPECT_TRUE(CallsStartingWith("GXInitTlutObj(").empty());
  // The same object is accepted after four refusals. Uncached 0xC0600000 is recorded as physical
  // 0x00600000 and reaches the host as cached 0x80600000.
  GX__InitTlutObj_800377e0(kTlut, 0xC0600000, 1, 16);  // through the uncached mirror
  EXPECT_TRUE(GxTexObj::g_HostTlutObjMap[kTlut].constructed);
  EXPECT_EQ(GxTexObj::g_TlutObjMeta[kTlut].dataAddr, 0x00600000u);
  EXPECT_THAT(CallsStartingWith("GXInitTlutObj("), ElementsAre("GXInitTlutObj(0x80600000, 1, 16)"));
}
}  // namespace
