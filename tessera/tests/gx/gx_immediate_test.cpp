/*
 * Records primitives through GXBegin, the vertex writers and GXEnd, then compares the list with
 * the layout that the descriptor and attribute formats ask for. Each test sets descriptor and
 * formats first and hands Record a body that draws. A primitive opens with its opcode and a 16-bit
 * vertex count, so vertex data starts at byte 3, where most comparisons begin.
 */
#include <gtest/gtest.h>

#include "gx_bytes.h"
#include "tessera/gx/gx_display_list.h"
#include "tessera/gx/gx_immediate.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_sync.h"
#include "tessera/gx/gx_vertex_desc.h"

namespace tessera::gx {
namespace {
using testing::Bytes;

// Primitives are recorded into a display list, so that GXEnd does not decode them.
class GxImmediateTest : public ::testing::Test {
 protected:
  void SetUp() override { GXInit(nullptr, 0); }
  void TearDown() override { fifo::init(); }

  // Records body into a 256-byte list after the descriptor is set; returns the list up to its size.
  template <typename Body>
  Bytes Record(Body body) {
    // Must come before the list is opened: descriptor and format loads still pending would
    // otherwise be written into the list ahead of the primitive.
    GXFlush();
    GXBeginDisplayList(list_, sizeof list_);
    body();
    const uint32_t size = GXEndDisplayList();
    return Bytes(list_, list_ + size);
  }

  uint8_t list_[256];
};

TEST_F(GxImmediateTest, TriangleWithPositionAndColourAndListPadding) {
  // Clearing the descriptor leaves position direct, so the tests that want a direct position
  // enable just the other attributes.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(0, GX_VA_CLR0, GX_POS_XYZ, GX_RGBA8, 0);
  const Bytes bytes = Record([] {
    GXBegin(0x90, 0, 3);
    for (int i = 0; i < 3; ++i) {
      GXPosition3f32(1.0f, -2.0f, 0.5f);
      GXColor4u8(0x11, 0x22, 0x33, 0x44);
    }
    GXEnd();
  });
  ASSERT_EQ(bytes.size(), 64u);  // 3 + 48 bytes, padded to 64
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0x90, 0x00, 0x03}));
  const Bytes vertex{0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(bytes.begin() + 3 + 16 * i, bytes.begin() + 19 + 16 * i), vertex) << i;
  // The padding has to be zero, since a zero opcode is a no-op when the list is run.
  for (size_t i = 51; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

// One conversion: the component type and fraction bits of the position format, the call that
// writes the position, and the bytes it must produce. The call is a plain function pointer, so its
// lambda cannot capture anything.
struct ConversionCase {
  GXCompType type;
  uint8_t frac;
  void (*write)();
  Bytes expected;
};

class PositionConversion : public GxImmediateTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(PositionConversion, ConvertsToTheFormatsComponentType) {
  const ConversionCase& c = GetParam();
  GXClearVtxDesc();
  GXSetVtxAttrFmt(1, GX_VA_POS, GX_POS_XYZ, c.type, c.frac);
  const Bytes bytes = Record([&] {
    GXBegin(0x90, 1, 1);
    c.write();
    GXEnd();
  });
  EXPECT_EQ(Bytes(bytes.begin() + 3, bytes.begin() + 3 + c.expected.size()), c.expected);
}

// Floats are scaled by 2^frac, rounded and clamped. With 8 fraction bits 1.5 becomes 384, or
// 0x0180. With one, -0.25 becomes -0.5 and rounds away from zero to -1, or 0xFF, while 100 becomes
// 200 and is held at 127. Integers are clamped too: -5 and 300 end as 0 and 255 in a u8. An F32
// format turns integers into floats.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionConversion,
    ::testing::Values(ConversionCase{GX_S16, 8, [] { GXPosition3f32(1.5f, -2.0f, 0.0f); },
                                     Bytes{0x01, 0x80, 0xFE, 0x00, 0x00, 0x00}},
                      ConversionCase{GX_U8, 0, [] { GXPosition3s16(-5, 300, 7); }, Bytes{0, 255, 7}},
                      ConversionCase{GX_S8, 1, [] { GXPosition3f32(-0.25f, 100.0f, 0.75f); }, Bytes{0xFF, 127, 2}},
                      ConversionCase{GX_F32, 0, [] { GXPosition3u8(1, 2, 3); },
                                     Bytes{0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0}}));

TEST_F(GxImmediateTest, Rgb565ColourReducesEachChannel) {
  GXClearVtxDesc();
  // Without a position the colour is the vertex's first data, right behind the three header bytes.
  GXSetVtxDesc(GX_VA_POS, GX_NONE);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_CLR0, GX_POS_XY, GX_U8, 0);
  const Bytes bytes = Record([] {
    GXBegin(0x90, 0, 1);
    // 255 keeps 31 in five bits and 128 keeps 32 in six, so the word is 31 << 11 | 32 << 5 =
    // 0xFC00.
    GXColor4u8(255, 128, 0, 0);
    GXEnd();
  });
  EXPECT_EQ(Bytes(bytes.begin() + 3, bytes.begin() + 5), (Bytes{0xFC, 0x00}));
}

TEST_F(GxImmediateTest, ThreeNormalCallsFillOneNbtVertex) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_NBT, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_U8, 0);
  // The fraction argument is 0, yet 1.0 is written as 64: s8 normals use six fraction bits
  // whatever the format asks for.
  GXSetVtxAttrFmt(0, GX_VA_NBT, GX_NRM_NBT, GX_S8, 0);
  GXSetVtxAttrFmt(0, GX_VA_TEX0, GX_POS_XY, GX_U8, 0);
  const Bytes bytes = Record([] {
    GXBegin(0x90, 0, 1);
    GXPosition3u8(1, 2, 3);
    // The writer has to stay on the normal for three calls; moving on after the first would put
    // the later vectors, or the 9, in the wrong place.
    GXNormal3f32(0.0f, 0.0f, 1.0f);
    GXNormal3f32(1.0f, 0.0f, 0.0f);
    GXNormal3f32(0.0f, 1.0f, 0.0f);
    GXTexCoord1u8(9);
    GXEnd();
  });
  // Position, nine s8 normal components with six fraction bits, one texture coordinate.
  EXPECT_EQ(Bytes(bytes.begin() + 3, bytes.begin() + 16), (Bytes{1, 2, 3, 0, 0, 64, 64, 0, 0, 0, 64, 0, 9}));
}

TEST_F(GxImmediateTest, TexCoordAfterColourGoesToTheFirstPresentCoordinate) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(static_cast<GXAttr>(GX_VA_TEX0 + 1), GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XY, GX_U8, 0);
  GXSetVtxAttrFmt(0, GX_VA_CLR0, GX_POS_XYZ, GX_RGBA8, 0);
  GXSetVtxAttrFmt(0, static_cast<GXAttr>(GX_VA_TEX0 + 1), GX_POS_XYZ, GX_U8, 0);
  const Bytes bytes = Record([] {
    GXBegin(0x90, 0, 1);
    GXPosition2u8(5, 6);
    GXColor1u32(0x01020304);
    // Coordinate 0 is absent from the descriptor, so the pair belongs to coordinate 1 and follows
    // the colour directly.
    GXTexCoord2u8(7, 8);
    GXEnd();
  });
  EXPECT_EQ(Bytes(bytes.begin() + 3, bytes.begin() + 11), (Bytes{5, 6, 1, 2, 3, 4, 7, 8}));
}

TEST_F(GxImmediateTest, ValuesForMissingOrIndexedAttributesAreDroppedButIndicesAreWritten) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  const Bytes bytes = Record([] {
    GXBegin(0x90, 0, 1);
    // Position is indexed and the normal is absent, so neither call may write bytes or move past
    // the position. The 8-bit index after them is then widened to the descriptor's 16 bits, giving
    // 00 42.
    GXPosition3f32(1, 2, 3);
    GXNormal3f32(1, 2, 3);
    GXPosition1x8(0x42);
    GXEnd();
  });
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x90, 0x00, 0x01, 0x00, 0x42}));
}
}  // namespace
}  // namespace tessera::gx
