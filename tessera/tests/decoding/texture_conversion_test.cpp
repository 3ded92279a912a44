// GX texture decoding against texels worked out by hand from the formats' bit layouts.
#include "tessera/decoding/texture_conversion.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/decoding/texture_decode.h"

namespace tessera::gfx {
namespace {
using Patch = std::pair<size_t, uint8_t>;

// Offsets are not checked against byteCount, so a patch has to lie inside the source. If two
// patches name the same offset, the later one wins.
std::vector<uint8_t> Source(size_t byteCount, const std::vector<Patch>& patches) {
  std::vector<uint8_t> bytes(byteCount, 0);
  for (const auto& [offset, value] : patches) bytes[offset] = value;
  return bytes;
}

// Takes the text of every captured line whatever its level. Tests compare the whole list, so an
// extra or reordered message fails as well as a missing one.
std::vector<std::string> Warnings() {
  std::vector<std::string> messages;
  for (const testing::LogLine& line : testing::CapturedLines()) messages.push_back(line.message);
  return messages;
}

// Copies count bytes out of the buffer without a range check, so offset + count must not pass its
// length.
std::vector<uint8_t> Bytes(const ByteBuffer& buffer, uint64_t offset, uint64_t count) {
  return {buffer.data + offset, buffer.data + offset + count};
}

// The size of expected also says how wide a host texel is: four bytes mean an RGBA8 result, two
// bytes an R16Sint index.
struct TexelCase {
  const char* name;
  uint32_t format;
  uint32_t width;
  uint32_t height;
  std::vector<Patch> source;  // onto a zeroed 64-byte source
  uint32_t x;
  uint32_t y;
  std::vector<uint8_t> expected;  // the host texel: RGBA, or a little-endian index
};

void PrintTo(const TexelCase& c, std::ostream* os) { *os << c.name; }

class TexelTest : public ::testing::TestWithParam<TexelCase> {};

TEST_P(TexelTest, DecodesTheHandComputedTexel) {
  const TexelCase& c = GetParam();
  testing::ScopedLogCapture capture;
  // 64 bytes hold the largest tile used here, the 4 x 4 RGBA8 one. The other cases need less, and
  // the surplus must not cause a warning.
  const std::vector<uint8_t> source = Source(64, c.source);
  const ConvertedTexture result = convert_texture(c.format, c.width, c.height, 1, {source.data(), source.size()});
  // An assertion rather than an expectation, because the read of the texel below relies on this
  // length.
  ASSERT_EQ(result.data.length, uint64_t{c.width} * c.height * c.expected.size());
  EXPECT_EQ(result.format, c.expected.size() == 2 ? WGPUTextureFormat_R16Sint : WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(result.width, c.width);
  EXPECT_EQ(result.height, c.height);
  EXPECT_EQ(result.mipCount, 1u);
  // The output is linear, row by row, whatever the tiling of the source: texel (1, 1) of an 8-wide
  // RGBA8 result starts at (1 * 8 + 1) * 4 = 36.
  const uint64_t offset = (uint64_t{c.y} * c.width + c.x) * c.expected.size();
  EXPECT_EQ(Bytes(result.data, offset, c.expected.size()), c.expected);
  EXPECT_TRUE(Warnings().empty());
}

// A four-bit value is repeated into both nibbles, so 1 becomes 0x11 and 0xF becomes 0xFF. I4 and
// I8 put the same value in alpha too.
const std::vector<uint8_t> kGrey11 = {0x11, 0x11, 0x11, 0x11};
// Patch offsets follow the tile: an I4 row takes 4 bytes, so texel (0, 1) is in byte 4. Narrow
// fields repeat their high bits: 0x8410 has red 16 and green 32, giving 16 * 8 + 4 = 132 and 32 *
// 4 + 2 = 130. RGB5A3 with a clear top bit has three alpha bits and four per colour: 0x4A5F has
// alpha 4, giving 128 + 16 + 2 = 146, and colours A, 5, F. RGBA8 keeps alpha and red in the first
// 32 bytes, green and blue 32 bytes later, so texel (1, 1) uses bytes 10, 11, 42 and 43.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, TexelTest,
    ::testing::Values(
        TexelCase{"I4HighNibbleIsLeft", GX_TF_I4, 8, 8, {{0, 0x1F}}, 0, 0, kGrey11},
        TexelCase{"I4LowNibbleIsRight", GX_TF_I4, 8, 8, {{0, 0x1F}}, 1, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        TexelCase{"I4SecondRow", GX_TF_I4, 8, 8, {{4, 0xA0}}, 0, 1, {0xAA, 0xAA, 0xAA, 0xAA}},
        TexelCase{"I4LastTexel", GX_TF_I4, 8, 8, {{31, 0x0C}}, 7, 7, {0xCC, 0xCC, 0xCC, 0xCC}},
        TexelCase{"I8", GX_TF_I8, 8, 4, {{9, 0x5A}}, 1, 1, {0x5A, 0x5A, 0x5A, 0x5A}},
        TexelCase{"I8LastTexel", GX_TF_I8, 8, 4, {{31, 0x01}}, 7, 3, {1, 1, 1, 1}},
        TexelCase{"IA4AlphaInHighNibble", GX_TF_IA4, 8, 4, {{10, 0x3C}}, 2, 1, {0xCC, 0xCC, 0xCC, 0x33}},
        TexelCase{"IA8AlphaFirst", GX_TF_IA8, 4, 4, {{10, 0x80}, {11, 0x40}}, 1, 1, {0x40, 0x40, 0x40, 0x80}},
        TexelCase{"RGB565Red", GX_TF_RGB565, 4, 4, {{0, 0xF8}}, 0, 0, {255, 0, 0, 255}},
        TexelCase{"RGB565Green", GX_TF_RGB565, 4, 4, {{6, 0x07}, {7, 0xE0}}, 3, 0, {0, 255, 0, 255}},
        TexelCase{"RGB565Blue", GX_TF_RGB565, 4, 4, {{31, 0x1F}}, 3, 3, {0, 0, 255, 255}},
        TexelCase{"RGB565HighBitsRepeated", GX_TF_RGB565, 4, 4, {{8, 0x84}, {9, 0x10}}, 0, 1, {132, 130, 132, 255}},
        TexelCase{"RGB5A3Alpha3", GX_TF_RGB5A3, 4, 4, {{0, 0x3F}, {1, 0xFF}}, 0, 0, {255, 255, 255, 109}},
        TexelCase{"RGB5A3Alpha7", GX_TF_RGB5A3, 4, 4, {{0, 0x7F}, {1, 0xFF}}, 0, 0, {255, 255, 255, 255}},
        TexelCase{"RGB5A3OpaqueWhite", GX_TF_RGB5A3, 4, 4, {{0, 0xFF}, {1, 0xFF}}, 0, 0, {255, 255, 255, 255}},
        TexelCase{"RGB5A3Zero", GX_TF_RGB5A3, 4, 4, {}, 0, 0, {0, 0, 0, 0}},
        TexelCase{"RGB5A3OpaqueBlack", GX_TF_RGB5A3, 4, 4, {{0, 0x80}}, 0, 0, {0, 0, 0, 255}},
        TexelCase{"RGB5A3OpaqueRed", GX_TF_RGB5A3, 4, 4, {{2, 0xFC}}, 1, 0, {255, 0, 0, 255}},
        TexelCase{"RGB5A3Translucent444", GX_TF_RGB5A3, 4, 4, {{30, 0x4A}, {31, 0x5F}}, 3, 3, {170, 85, 255, 146}},
        TexelCase{"RGBA8PairsInTwoHalves", GX_TF_RGBA8, 4, 4, {{10, 0x11}, {11, 0x22}, {42, 0x33}, {43, 0x44}}, 1, 1,
                  {0x22, 0x33, 0x44, 0x11}},
        TexelCase{"Z8AsI8", GX_TF_Z8, 8, 4, {{31, 0x9C}}, 7, 3, {0x9C, 0x9C, 0x9C, 0x9C}},
        TexelCase{"Z16AsIA8", GX_TF_Z16, 4, 4, {{0, 0x12}, {1, 0x34}}, 0, 0, {0x34, 0x34, 0x34, 0x12}},
        TexelCase{"Z24X8AsRGBA8", GX_TF_Z24X8, 4, 4, {{30, 0x01}, {31, 0x02}, {62, 0x03}, {63, 0x04}}, 3, 3,
                  {0x02, 0x03, 0x04, 0x01}},
        TexelCase{"C4Left", GX_TF_C4, 8, 8, {{0, 0x7E}}, 0, 0, {7, 0}},
        TexelCase{"C4Right", GX_TF_C4, 8, 8, {{0, 0x7E}}, 1, 0, {14, 0}},
        TexelCase{"C8", GX_TF_C8, 8, 4, {{8, 200}}, 0, 1, {200, 0}},
        TexelCase{"C8LastTexel", GX_TF_C8, 8, 4, {{31, 0xFF}}, 7, 3, {0xFF, 0}},
        TexelCase{"C14X2DropsTopBits", GX_TF_C14X2, 4, 4, {{4, 0xC0}, {5, 0x05}}, 2, 0, {5, 0}},
        TexelCase{"C14X2Largest", GX_TF_C14X2, 4, 4, {{2, 0x3F}, {3, 0xFF}}, 1, 0, {0xFF, 0x3F}},
        TexelCase{"R8Linear", GX_TF_R8_PC, 3, 2, {{5, 0x66}}, 2, 1, {0x66, 0x66, 0x66, 0x66}}),
    [](const ::testing::TestParamInfo<TexelCase>& info) { return std::string(info.param.name); });

TEST(TextureConversionTest, CmprSubBlocksInOrderWithFourAndThreeColourModes) {
  testing::ScopedLogCapture capture;
  // Each sub-block covers 4 x 4 texels: two big-endian RGB565 colours, then one index byte per row
  // with the leftmost texel in the top two bits. 0x1B is 00 01 10 11, so it shows indices 0 to 3
  // from left to right.
  const std::vector<uint8_t> source = {
      0xF8, 0x00, 0x00, 0x1F, 0x1B, 0, 0, 0,     // top-left: red above blue, four colours
      0x00, 0x1F, 0xF8, 0x00, 0x1B, 0, 0, 0,     // top-right: blue below red, three colours
      0x07, 0xE0, 0x07, 0xE0, 0, 0xFF, 0, 0,     // bottom-left: equal colours, row 1 all index 3
      0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0x40,     // bottom-right: white and black, row 3 starts with index 1
  };
  const ConvertedTexture result = convert_texture(GX_TF_CMPR, 8, 8, 1, {source.data(), source.size()});
  ASSERT_EQ(result.data.length, 8u * 8 * 4);
  EXPECT_EQ(result.format, WGPUTextureFormat_RGBA8Unorm);
  const auto texel = [&](uint32_t x, uint32_t y) { return Bytes(result.data, (y * 8 + x) * 4, 4); };
  using Texel = std::vector<uint8_t>;
  EXPECT_EQ(texel(0, 0), (Texel{255, 0, 0, 255}));
  EXPECT_EQ(texel(1, 0), (Texel{0, 0, 255, 255}));
  // The first colour word is larger, so indices 2 and 3 are blends. Index 2 takes five eighths of
  // the first colour and three of the second: 255 * 5 / 8 = 159 red and 255 * 3 / 8 = 95 blue,
  // rounded down. Index 3 swaps the weights.
  EXPECT_EQ(texel(2, 0), (Texel{159, 0, 95, 255}));
  EXPECT_EQ(texel(3, 0), (Texel{95, 0, 159, 255}));
  EXPECT_EQ(texel(0, 1), (Texel{255, 0, 0, 255}));
  EXPECT_EQ(texel(4, 0), (Texel{0, 0, 255, 255}));
  EXPECT_EQ(texel(5, 0), (Texel{255, 0, 0, 255}));
  // Here the first colour word is the smaller one. Index 2 is the average, 255 / 2 = 127, and
  // index 3 is the same average with alpha 0, not black.
  EXPECT_EQ(texel(6, 0), (Texel{127, 0, 127, 255}));
  EXPECT_EQ(texel(7, 0), (Texel{127, 0, 127, 0}));
  EXPECT_EQ(texel(0, 4), (Texel{0, 255, 0, 255}));
  // Equal colour words count as three-colour mode, so index 3 is the average of green with itself,
  // fully transparent. Row 1 of the lower sub-block is row 5 of the texture.
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(texel(x, 5), (Texel{0, 255, 0, 0}));
  // 0x40 is 01 00 00 00: only the leftmost texel of row 7 takes the second colour, black, and the
  // others stay white.
  EXPECT_EQ(texel(4, 7), (Texel{0, 0, 0, 255}));
  EXPECT_EQ(texel(5, 7), (Texel{255, 255, 255, 255}));
  EXPECT_EQ(texel(7, 4), (Texel{255, 255, 255, 255}));
}

TEST(TextureConversionTest, CmprSmallerThanATileUsesOnlyTheTopLeftSubBlock) {
  testing::ScopedLogCapture capture;
  // The three sub-blocks that must not be used stay all ones and would decode to 255 in the colour
  // channels, so a texel taken from the wrong one shows up. The source is a whole 32-byte tile
  // although the texture is only 2 x 2.
  std::vector<uint8_t> source(32, 0xFF);
  // Black below blue: three colours. Row 0 holds the indices 0, 3, 3, 3; row 1 is all index 3.
  source[0] = 0x00, source[1] = 0x00, source[2] = 0x00, source[3] = 0x1F, source[4] = 0x3F;
  const ConvertedTexture result = convert_texture(GX_TF_CMPR, 2, 2, 1, {source.data(), source.size()});
  ASSERT_EQ(result.data.length, 16u);
  EXPECT_EQ(Bytes(result.data, 0, 4), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(Bytes(result.data, 4, 4), (std::vector<uint8_t>{0, 0, 127, 0}));
  EXPECT_EQ(Bytes(result.data, 8, 4), (std::vector<uint8_t>{0, 0, 127, 0}));
}

// 10 x 6 I4 in two levels: level 0 is two tiles side by side, level 1 (5 x 3) one tile from byte 64.
TEST(TextureConversionTest, EdgeTilesAreStoredWholeAndTheirPaddingIgnored) {
  testing::ScopedLogCapture capture;
  // Tile 1 starts at byte 32, so byte 52 is its row 5 and the low nibble there is texel (9, 5). In
  // level 1, byte 74 is row 2, byte 2, whose high nibble is texel (4, 2). The low nibble of byte
  // 66 is column 5, just outside the five-wide level, and must be dropped.
  std::vector<uint8_t> source = Source(96, {{0, 0x10}, {32, 0x90}, {52, 0x0B}, {64, 0x50}, {66, 0x0F}, {74, 0x70}});
  for (size_t padding = 24; padding < 32; ++padding) source[padding] = 0xFF;  // rows 6 and 7 of tile 0
  for (size_t padding = 33; padding < 36; ++padding) source[padding] = 0xFF;  // texels 10 to 15 of row 0
  for (size_t padding = 56; padding < 64; ++padding) source[padding] = 0xFF;  // rows 6 and 7 of tile 1
  const ConvertedTexture result = convert_texture(GX_TF_I4, 10, 6, 2, {source.data(), source.size()});
  ASSERT_EQ(result.mipCount, 2u);
  // The decoded levels follow each other without tile padding: 10 * 6 = 60 texels, then 5 * 3 =
  // 15, so level 1 starts at texel 60.
  std::vector<uint8_t> expected((60 + 15) * 4, 0);
  const auto set = [&](size_t texel, uint8_t value) {
    for (size_t channel = 0; channel < 4; ++channel) expected[texel * 4 + channel] = value;
  };
  set(0 * 10 + 0, 0x11);
  set(0 * 10 + 8, 0x99);
  set(5 * 10 + 9, 0xBB);
  set(60 + 0, 0x55);
  set(60 + 2 * 5 + 4, 0x77);
  // Comparing the whole buffer also proves that none of the 0xFF padding reached a texel.
  EXPECT_EQ(Bytes(result.data, 0, result.data.length), expected);
  EXPECT_TRUE(Warnings().empty());
}

TEST(TextureConversionTest, MipCountIsClampedToTheChainTheSizeAllows) {
  testing::ScopedLogCapture capture;
  const std::vector<uint8_t> source(64, 0x40);
  // A 1 x 1 texture has a single level. A count that is too high or zero is corrected with a
  // warning and the texture is still converted, from one whole 64-byte tile to 4 bytes.
  const ConvertedTexture clamped = convert_texture(GX_TF_RGBA8, 1, 1, 4, {source.data(), source.size()});
  EXPECT_EQ(clamped.mipCount, 1u);
  EXPECT_EQ(clamped.data.length, 4u);
  const ConvertedTexture zero = convert_texture(GX_TF_RGBA8, 1, 1, 0, {source.data(), source.size()});
  EXPECT_EQ(zero.mipCount, 1u);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"convert_texture: clamping mip count 4 to 1 for 1x1 texture",
                                                  "convert_texture: clamping mip count 0 to 1 for 1x1 texture"}));
}

TEST(TextureConversionTest, InvalidSizesGiveTheEmptyResult) {
  testing::ScopedLogCapture capture;
  const std::vector<uint8_t> source(64, 0);
  const ConvertedTexture noWidth = convert_texture(GX_TF_I8, 0, 4, 1, {source.data(), source.size()});
  EXPECT_EQ(noWidth.data.length, 0u);
  EXPECT_EQ(noWidth.format, WGPUTextureFormat_Undefined);
  // The empty result still reports one mip level, so the data length or the undefined format has
  // to be used to recognise it.
  EXPECT_EQ(noWidth.mipCount, 1u);
  // 2^30 x 2^30 tiles of 64 bytes do not fit 64 bits.
  const ConvertedTexture huge = convert_texture(GX_TF_RGBA8, 0xFFFFFFFF, 0xFFFFFFFF, 1, {source.data(), 64});
  EXPECT_EQ(huge.data.length, 0u);
  EXPECT_EQ(Warnings(),
            (std::vector<std::string>{"convert_texture: invalid 0x4 texture with 1 mip levels",
                                      "convert_texture: invalid 4294967295x4294967295 texture with 1 mip levels"}));
}

// A source that does not hold the whole texture is refused, not partly decoded, and so is one of unknown length.
TEST(TextureConversionTest, ShortOrUnboundedSourcesAreRefused) {
  testing::ScopedLogCapture capture;
  const std::vector<uint8_t> source(96, 0x55);
  // The two levels need 64 + 32 = 96 bytes, so this source is one byte short.
  EXPECT_EQ(convert_texture(GX_TF_I4, 10, 6, 2, {source.data(), 95}).data.length, 0u);
  EXPECT_EQ(convert_texture(GX_TF_I4, 10, 6, 2, {source.data(), kUnknownLength}).data.length, 0u);
  // A null pointer counts as no data whatever length comes with it, which is why the last warning
  // reports size 0 and not 96.
  EXPECT_EQ(convert_texture(GX_TF_I4, 10, 6, 2, {nullptr, 96}).data.length, 0u);
  // The exact size is accepted and gives (60 + 15) * 4 = 300 bytes.
  EXPECT_EQ(convert_texture(GX_TF_I4, 10, 6, 2, {source.data(), 96}).data.length, 300u);
  EXPECT_EQ(Warnings(),
            (std::vector<std::string>{
                "convert_texture: invalid data size 95 for 10x6 texture with 2 mip levels (expected at least 96 "
                "bytes)",
                "convert_texture: data of unknown length for 10x6 texture with 2 mip levels (expected 96 bytes)",
                "convert_texture: invalid data size 0 for 10x6 texture with 2 mip levels (expected at least 96 "
                "bytes)"}));
}

TEST(TextureConversionTest, LinearRgba8NeedsNoConversionButIsStillChecked) {
  testing::ScopedLogCapture capture;
  const std::vector<uint8_t> source(2 * 2 * 4, 0x33);
  // An empty result without a warning means here that the source already has the host layout.
  // Unlike the tiled formats, this one also accepts an unknown length; a known length that is too
  // short still warns, so only the log tells the two empty results apart.
  EXPECT_EQ(convert_texture(GX_TF_RGBA8_PC, 2, 2, 1, {source.data(), source.size()}).data.length, 0u);
  EXPECT_EQ(convert_texture(GX_TF_RGBA8_PC, 2, 2, 1, {source.data(), kUnknownLength}).data.length, 0u);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(convert_texture(GX_TF_RGBA8_PC, 2, 2, 1, {source.data(), 15}).data.length, 0u);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"convert_texture: invalid data size 15 for 2x2 texture with 1 mip "
                                                  "levels (expected at least 16 bytes)"}));
}

// Level 0 of a 2 x 2 I8 texture box-filters to 25 in every channel; level 1 follows in the next tile.
TEST(TextureConversionTest, ArbitraryMipsAreJudgedOnTheDecodedLevels) {
  testing::ScopedLogCapture capture;
  // A row of an I8 tile is 8 bytes, so the second row of level 0 starts at offset 8, and level 1
  // has its own tile from byte 32. The reference is (10 + 20 + 30 + 40 + 2) >> 2 = 25, equal to
  // the stored level.
  std::vector<uint8_t> source = Source(64, {{0, 10}, {1, 20}, {8, 30}, {9, 40}, {32, 25}});
  const ConvertedTexture reduced = convert_texture(GX_TF_I8, 2, 2, 2, {source.data(), source.size()});
  ASSERT_EQ(reduced.data.length, (4u + 1) * 4);
  EXPECT_EQ(Bytes(reduced.data, 16, 4), (std::vector<uint8_t>{25, 25, 25, 25}));
  EXPECT_FALSE(reduced.hasArbitraryMips);
  // A stored 64 is 39 away from the reference in every channel, which is enough to be judged
  // arbitrary.
  source[32] = 25 + 39;
  EXPECT_TRUE(convert_texture(GX_TF_I8, 2, 2, 2, {source.data(), source.size()}).hasArbitraryMips);
  // Palette indices are not colours: no judgement.
  EXPECT_FALSE(convert_texture(GX_TF_C8, 2, 2, 2, {source.data(), source.size()}).hasArbitraryMips);
}

// A decoder reads whole tiles only while they lie inside its source; what is missing stays zero.
TEST(TextureDecodeTest, TruncatedSourcesDecodeTheirWholeTilesAndLeaveTheRestZero) {
  const std::vector<uint8_t> source(48, 0x7F);
  // The decoders themselves do not refuse a short source as convert_texture does; the output keeps
  // its full size. 48 bytes hold one 32-byte tile and half of the next, so columns 0 to 7 are
  // decoded and 8 to 15 stay zero.
  const ByteBuffer tiled = DecodeTiled<TextureDecoderI8>(16, 4, 1, {source.data(), source.size()});
  ASSERT_EQ(tiled.length, 16u * 4 * 4);
  EXPECT_EQ(Bytes(tiled, (3 * 16 + 7) * 4, 4), (std::vector<uint8_t>{0x7F, 0x7F, 0x7F, 0x7F}));
  EXPECT_EQ(Bytes(tiled, 8 * 4, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  // One byte short of a tile: nothing is decoded, not even the three sub-blocks that are complete.
  const ByteBuffer cmpr = BuildRGBA8FromCMPR(8, 8, 1, {source.data(), 31});
  EXPECT_EQ(Bytes(cmpr, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  const ByteBuffer linear = DecodeLinear<TextureDecoderI8>(6, {source.data(), 3});
  ASSERT_EQ(linear.length, 24u);
  // Bytes 8 to 15 are texels 2 and 3, the last one present and the first one missing.
  EXPECT_EQ(Bytes(linear, 8, 8), (std::vector<uint8_t>{0x7F, 0x7F, 0x7F, 0x7F, 0, 0, 0, 0}));
  // An unknown length counts as nothing to read, so even the first tile stays zero.
  const ByteBuffer unbounded = DecodeTiled<TextureDecoderI8>(8, 4, 1, {source.data(), kUnknownLength});
  EXPECT_EQ(Bytes(unbounded, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// 70 linear texels from 69 bytes: two whole runs of 32, five single texels, then one missing.
TEST(TextureDecodeTest, LinearTexelsRepeatTheirByteAndThoseMissingStayZero) {
  std::vector<uint8_t> source(69);
  // The largest value is 3 * 68 + 1 = 205, so no byte wraps and all 69 differ; a texel taken from
  // the wrong place cannot pass unnoticed.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(3 * i + 1);
  const ByteBuffer linear = DecodeLinear<TextureDecoderI8>(70, {source.data(), source.size()});
  ASSERT_EQ(linear.length, 70u * 4);
  EXPECT_EQ(Bytes(linear, 0, 8), (std::vector<uint8_t>{1, 1, 1, 1, 4, 4, 4, 4}));
  // Each of these checks spans a joint: texels 31 and 32 lie on either side of the first run's
  // end, 63 and 64 where single texels take over, 68 and 69 where the source ends.
  EXPECT_EQ(Bytes(linear, 31 * 4, 8), (std::vector<uint8_t>{94, 94, 94, 94, 97, 97, 97, 97}));
  EXPECT_EQ(Bytes(linear, 63 * 4, 8), (std::vector<uint8_t>{190, 190, 190, 190, 193, 193, 193, 193}));
  EXPECT_EQ(Bytes(linear, 68 * 4, 8), (std::vector<uint8_t>{205, 205, 205, 205, 0, 0, 0, 0}));
}

class UnknownFormatDeathTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(UnknownFormatDeathTest, IsFatal) {
  const uint32_t format = GetParam();
  const std::vector<uint8_t> source(64, 0);
  // The statement runs in a child process, so the changed logSink does not reach later tests. The
  // sink has to write to stderr because that is the output EXPECT_DEATH matches.
  EXPECT_DEATH(
      {
        g_config.logSink = testing::StderrSink;
        convert_texture(format, 4, 4, 1, {source.data(), source.size()});
      },
      "sink 4 tessera::gfx RequiredTextureDataSize: unknown texture format " + std::to_string(format));
}

INSTANTIATE_TEST_SUITE_P(Formats, UnknownFormatDeathTest, ::testing::Values(7u, 11u, 32u, 64u, 71u));
}  // namespace
}  // namespace tessera::gfx
