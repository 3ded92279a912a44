// Vertex decoding: colour expansion, component conversion, and the stream's attribute cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_vertex_stream.h"

using testing::ElementsAre;

// Checks vertex decoding first in the two conversion helpers and then through whole draws written
// to the pipe. The stream tests load the descriptor and format registers before the opcode,
// because the size of a vertex follows from them. A draw with direct attributes is offered whole
// as submit_raw_draw; when the recorder refuses it, the same bytes go out as one call per
// attribute between GXBegin and GXEnd. The indexed draws here go straight to those calls.
TEST(GxColorExpansionTest, EachColourTypeExpandsToRgba8) {
  struct Case {
    uint32_t type, cnt;
    std::vector<uint8_t> bytes;
    GxBridge::Rgba expected;
  };
  // Alpha follows the type and not the count: type 2 carries a fourth byte but still gives 255.
  // Four-bit channels are multiplied by 17, so 0x1234 becomes 17, 34, 51, 68. Types 6 and 7 lie
  // past the last defined one and read as four and three plain bytes.
  const Case cases[] = {
      {0, 1, {0xF8, 0x00}, {255, 0, 0, 255}},
      {0, 1, {0x07, 0xE0}, {0, 255, 0, 255}},
      {0, 1, {0x08, 0x21}, {8, 4, 8, 255}},  // R=1 (255/31=8), G=1 (255/63=4), B=1
      {1, 0, {1, 2, 3}, {1, 2, 3, 255}},
      {2, 1, {1, 2, 3, 4}, {1, 2, 3, 255}},
      {3, 1, {0x12, 0x34}, {17, 34, 51, 68}},
      {4, 1, {0xFF, 0xF0, 0x01}, {255, 255, 0, 4}},  // 63, 63, 0, 1
      {5, 1, {9, 8, 7, 6}, {9, 8, 7, 6}},
      {6, 1, {9, 8, 7, 6}, {9, 8, 7, 6}},
      {7, 0, {9, 8, 7}, {9, 8, 7, 255}},
  };
  for (const Case& c : cases) {
    const GxBridge::Rgba got = GxBridge::ExpandColor(c.bytes.data(), {c.cnt, c.type, 0});
    EXPECT_EQ((std::vector<int>{got.r, got.g, got.b, got.a}),
              (std::vector<int>{c.expected.r, c.expected.g, c.expected.b, c.expected.a}))
        << "type " << c.type;
  }
}

TEST(GxComponentTest, ComponentsConvertByTypeAndFraction) {
  // Bits above the component's width are ignored: 0x1FF is read as 0xFF, and 255 / 2^1 = 127.5.
  EXPECT_EQ(GxStream::ConvertCompToFloat(0x1FF, 0, 1), 127.5f);
  EXPECT_EQ(GxStream::ConvertCompToFloat(0xFF, 1, 0), -1.0f);
  EXPECT_EQ(GxStream::ConvertCompToFloat(0x18000, 2, 15), 1.0f);
  // Signed 16-bit: 0xC000 is -16384, and divided by 2^14 that is -1.
  EXPECT_EQ(GxStream::ConvertCompToFloat(0xC000, 3, 14), -1.0f);
  EXPECT_EQ(GxStream::ConvertCompToFloat(0x40490FDB, 4, 9), std::bit_cast<float>(0x40490FDBu));
  // Type 7 converts the number itself and not its bit pattern: 33 modulo 32 is 1, so 8 / 2 = 4.
  EXPECT_EQ(GxStream::ConvertCompToFloat(8, 7, 33), 4.0f) << "fraction modulo 32";
}

TEST_F(GxBridgeTest, DirectColoursAreExpandedInTheStream) {
  Cp(0x50, 1u << 13);  // colour 0 direct
  Cp(0x70, (1u << 13) | (0u << 14));  // RGBA, RGB565
  W8(0xB8);
  W16(1);
  W16(0xF800);
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0xB8, 0, F800, 1, 2)"));
  // With the raw draw refused, the stream must decode the colour itself.
  GxRecorder::Replies().rawDrawAccepted = false;
  GxRecorder::Log().clear();
  W8(0xB8);
  W16(1);
  W16(0xF800);
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0xB8, 0, F800, 1, 2)", "GXBegin(0xB8, 0, 1)",
                                   "GXColor4u8(255, 0, 0, 255)", "GXEnd()"));
}

TEST_F(GxBridgeTest, AnF32TexCoordPairKeepsItsBitPatternsWhateverItsFraction) {
  Cp(0x50, 1u << 9);
  Cp(0x60, 1);  // tex 0 direct
  // A vertex is 2 + 8 = 10 bytes. Applying the fraction would divide the floats by 128.
  Cp(0x70, (0u << 1) | (1u << 21) | (4u << 22) | (7u << 25));  // position XY U8, tex0 ST F32 frac 7
  GxRecorder::Replies().rawDrawAccepted = false;
  W8(0xB8);
  W16(1);
  W16(0x0102);
  W32(0x3FC00000);
  W32(0xBF000000);
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0xB8, 0, 01023FC00000BF000000, 1, 10)", "GXBegin(0xB8, 0, 1)",
                                   "GXPosition2u8(1, 2)", "GXTexCoord2f32(1.5, -0.5)", "GXEnd()"));
}

TEST_F(GxBridgeTest, AThreeIndexNormalTakesSixBytesAVertexAndReadsThreeElements) {
  constexpr uint32_t kNormals = 0x80200000;
  // Fills elements 4, 5 and 6, three bytes each from offset 12, with 1 to 9.
  for (uint32_t i = 0; i < 9; ++i) Memory::Write8(kNormals + 3 * 4 + i, static_cast<uint8_t>(i + 1));
  Cp(0x50, 3u << 11);  // normal: 16-bit index
  Cp(0x70, 1u << 31);  // NBT3, U8
  Cp(0xA1, kNormals);
  Cp(0xB1, 3);
  W8(0x90);
  W16(1);
  W16(4);
  W16(5);
  W16(6);
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x90, 0, 1)", "GXNormal3u8(1, 2, 3)", "GXNormal3u8(4, 5, 6)",
                                   "GXNormal3u8(7, 8, 9)", "GXEnd()"));
}

TEST_F(GxBridgeTest, AnIndexedColourWithoutAnArrayIsOpaqueBlack) {
  Cp(0x50, 2u << 13);
  Cp(0x70, 1u << 13);
  W8(0xB8);
  W16(1);
  W8(3);
  // A missing position reads as zeros, but a missing colour keeps full alpha.
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0xB8, 0, 1)", "GXColor4u8(0, 0, 0, 255)", "GXEnd()"));
}

TEST_F(GxBridgeTest, MatrixIndicesColoursAndPositionsOfOneVertexGoOutInAttributeOrder) {
  Cp(0x50, 0x1 | (1u << 9) | (1u << 13));
  Cp(0x70, 0x1 | (1u << 1) | (0u << 13) | (1u << 14));  // XYZ S8; colour 0 RGB8
  GxRecorder::Replies().rawDrawAccepted = false;
  W8(0x90);
  W16(1);
  // The store widths ignore attribute borders: this word holds the matrix index 6 and the position
  // (-1, 2, 3), and the colour is split over the next two stores.
  W32(0x06FF0203);
  W16(0x0A0B);
  W8(0x0C);
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x90, 0, 06FF02030A0B0C, 1, 7)", "GXBegin(0x90, 0, 1)",
                                   "GXMatrixIndex1u8(0, 6)", "GXPosition3s8(-1, 2, 3)", "GXColor3u8(10, 11, 12)",
                                   "GXEnd()"));
}
