// Palette rows and the CPU lookup of paletted textures, against entries expanded by hand.
#include "tessera/decoding/tlut_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "log_capture.h"

namespace tessera::gfx {
namespace {
using Texel = std::vector<uint8_t>;

// The index counts texels from the start of the whole buffer, through all levels, and is not
// checked against the length.
Texel At(const ConvertedTexture& texture, uint64_t texel) {
  return {texture.data.data + texel * 4, texture.data.data + texel * 4 + 4};
}

struct EntryCase {
  const char* name;
  GXTlutFmt format;
  std::vector<uint8_t> entries;  // two entries, big-endian
  Texel first;
  Texel second;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class TlutEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(TlutEntryTest, ExpandsEachEntryByItsFormat) {
  const EntryCase& c = GetParam();
  testing::ScopedLogCapture capture;
  // convert_tlut takes the texture format number, not the GXTlutFmt value, so the format goes
  // through tlut_texture_format first. The palette comes back as a texture one texel high with one
  // column per entry.
  const ConvertedTexture row = convert_tlut(tlut_texture_format(c.format), 2, {c.entries.data(), c.entries.size()});
  EXPECT_EQ(row.format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(row.width, 2u);
  EXPECT_EQ(row.height, 1u);
  EXPECT_EQ(row.mipCount, 1u);
  ASSERT_EQ(row.data.length, 8u);
  EXPECT_EQ(At(row, 0), c.first);
  EXPECT_EQ(At(row, 1), c.second);
  EXPECT_TRUE(capture.lines().empty());
}

// IA8 0x80FF is alpha 128 with intensity 255. RGB5A3 0x0F00 has its top bit clear, so it is alpha
// 0 with red F, and the red survives although the texel is transparent; 0x801F has the top bit set
// and is opaque blue.
INSTANTIATE_TEST_SUITE_P(
    Formats, TlutEntryTest,
    ::testing::Values(
        EntryCase{"IA8AlphaFirst", GX_TL_IA8, {0x80, 0xFF, 0x00, 0x42}, {255, 255, 255, 128}, {0x42, 0x42, 0x42, 0}},
        EntryCase{"RGB565", GX_TL_RGB565, {0xF8, 0x00, 0x84, 0x10}, {255, 0, 0, 255}, {132, 130, 132, 255}},
        EntryCase{"RGB5A3", GX_TL_RGB5A3, {0x0F, 0x00, 0x80, 0x1F}, {255, 0, 0, 0}, {0, 0, 255, 255}}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST(TlutConversionTest, EntryFormatsAreThePaletteFormatPlusThree) {
  // Other tests here pass 4 and 6 straight to convert_tlut, so they depend on these numbers.
  EXPECT_EQ(tlut_texture_format(GX_TL_IA8), 3u);
  EXPECT_EQ(tlut_texture_format(GX_TL_RGB565), 4u);
  EXPECT_EQ(tlut_texture_format(GX_TL_RGB5A3), 5u);
}

TEST(TlutConversionTest, ShortOrEmptyPalettes) {
  testing::ScopedLogCapture capture;
  const std::vector<uint8_t> entries = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(convert_tlut(4, 2, {entries.data(), entries.size()}).data.length, 0u);
  // An unknown length is treated as 0 bytes, as the second message shows, even though the pointer
  // is valid.
  EXPECT_EQ(convert_tlut(4, 1, {entries.data(), kUnknownLength}).data.length, 0u);
  // A palette without entries is no error: it keeps its format, has width 0 and logs nothing, so
  // only two lines are expected below.
  const ConvertedTexture none = convert_tlut(4, 0, {entries.data(), 0});
  EXPECT_EQ(none.format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(none.width, 0u);
  EXPECT_EQ(none.data.length, 0u);
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[0].message, "convert_tlut: invalid data size 3 for 2 entries (expected at least 4 bytes)");
  EXPECT_EQ(capture.lines()[1].message, "convert_tlut: invalid data size 0 for 1 entries (expected at least 2 bytes)");
}

TEST(TlutConversionDeathTest, UnsupportedFormatsAreFatal) {
  const std::vector<uint8_t> entries(4, 0);
  // The expected text is a regular expression, hence the escaped parentheses. The sink is set
  // inside the statement so that only the child process uses it.
  EXPECT_DEATH(
      {
        g_config.logSink = testing::StderrSink;
        tlut_texture_format(static_cast<GXTlutFmt>(3));
      },
      "sink 4 tessera::gfx tlut_texture_format: unsupported tlut format GXTlutFmt\\(3\\)");
  EXPECT_DEATH(
      {
        g_config.logSink = testing::StderrSink;
        convert_tlut(6, 2, {entries.data(), entries.size()});
      },
      "sink 4 tessera::gfx convert_tlut: unsupported tlut format 6");
}

// Palette: entry 0 red, entry 3 blue, the rest white.
std::vector<uint8_t> Rgb565Palette(uint32_t entryCount) {
  // Two bytes per entry, all ones being white. Entry 3 occupies bytes 6 and 7, so entryCount must
  // be at least 4.
  std::vector<uint8_t> bytes(entryCount * 2, 0xFF);
  bytes[0] = 0xF8, bytes[1] = 0x00;
  bytes[6] = 0x00, bytes[7] = 0x1F;
  return bytes;
}

TEST(TexturePaletteTest, IndicesAtOrPastTheEntryCountAreTransparentBlack) {
  testing::ScopedLogCapture capture;
  std::vector<uint8_t> texture(32, 0);
  // With 16 entries, 15 is the last valid index and 16 the first invalid one; 200 lies far past
  // the end. The untouched texels have index 0, red.
  texture[1] = 3, texture[2] = 200, texture[3] = 16, texture[4] = 15;
  const std::vector<uint8_t> palette = Rgb565Palette(16);
  const ConvertedTexture result = convert_texture_palette(GX_TF_C8, 8, 4, 1, {texture.data(), texture.size()},
                                                          GX_TL_RGB565, 16, {palette.data(), palette.size()});
  EXPECT_EQ(result.format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(result.width, 8u);
  EXPECT_EQ(result.height, 4u);
  ASSERT_EQ(result.data.length, 8u * 4 * 4);
  EXPECT_EQ(At(result, 0), (Texel{255, 0, 0, 255}));
  EXPECT_EQ(At(result, 1), (Texel{0, 0, 255, 255}));
  EXPECT_EQ(At(result, 2), (Texel{0, 0, 0, 0}));
  EXPECT_EQ(At(result, 3), (Texel{0, 0, 0, 0}));
  EXPECT_EQ(At(result, 4), (Texel{255, 255, 255, 255}));
  EXPECT_FALSE(result.hasArbitraryMips);
  EXPECT_TRUE(capture.lines().empty());
}

// 4 x 4 C4 in three levels (4 x 4, 2 x 2, 1 x 1), one 8 x 8 tile each.
TEST(TexturePaletteTest, EveryLevelIsResolvedAndJudgedOnItsColours) {
  testing::ScopedLogCapture capture;
  std::vector<uint8_t> texture(96, 0x44);  // index 4: white
  const std::vector<uint8_t> palette = Rgb565Palette(16);
  // Captures by reference, so the second call sees the changed texture bytes.
  const auto resolve = [&] {
    return convert_texture_palette(GX_TF_C4, 4, 4, 3, {texture.data(), texture.size()}, GX_TL_RGB565, 16,
                                   {palette.data(), palette.size()});
  };
  const ConvertedTexture plain = resolve();
  EXPECT_EQ(plain.mipCount, 3u);
  // The levels hold 16, 4 and 1 texels, so level 1 starts at texel 16 and level 2 at texel 20.
  ASSERT_EQ(plain.data.length, (16u + 4 + 1) * 4);
  EXPECT_EQ(At(plain, 20), (Texel{255, 255, 255, 255}));
  EXPECT_FALSE(plain.hasArbitraryMips);
  // Bytes 32 to 95 are the tiles of levels 1 and 2. Their indices move only from 4 to 3, but white
  // and blue differ by 255 in red and green, so the verdict shows that colours are compared and
  // not indices.
  std::fill(texture.begin() + 32, texture.end(), 0x33);  // levels 1 and 2 blue
  const ConvertedTexture arbitrary = resolve();
  EXPECT_EQ(At(arbitrary, 15), (Texel{255, 255, 255, 255}));
  EXPECT_EQ(At(arbitrary, 16), (Texel{0, 0, 255, 255}));
  EXPECT_EQ(At(arbitrary, 20), (Texel{0, 0, 255, 255}));
  EXPECT_TRUE(arbitrary.hasArbitraryMips);
}

TEST(TexturePaletteTest, GivesUpWhenTheIndicesOrThePaletteCannotBeConverted) {
  testing::ScopedLogCapture capture;
  const std::vector<uint8_t> texture(32, 0);
  const std::vector<uint8_t> palette = Rgb565Palette(16);
  // No palette entries: the call gives up without a message, which is why four calls leave three
  // lines.
  EXPECT_EQ(convert_texture_palette(GX_TF_C8, 8, 4, 1, {texture.data(), texture.size()}, GX_TL_RGB565, 0,
                                    {palette.data(), palette.size()})
                .data.length,
            0u);
  // The 8 x 4 C8 tile needs 32 bytes, so the indices are one byte short; in the next call it is
  // the 16-entry palette that has 31 bytes instead of 32.
  EXPECT_EQ(convert_texture_palette(GX_TF_C8, 8, 4, 1, {texture.data(), 31}, GX_TL_RGB565, 16,
                                    {palette.data(), palette.size()})
                .data.length,
            0u);
  EXPECT_EQ(convert_texture_palette(GX_TF_C8, 8, 4, 1, {texture.data(), texture.size()}, GX_TL_RGB565, 16,
                                    {palette.data(), 31})
                .data.length,
            0u);
  // Both sources are complete here, so only the format, which holds intensities, stops the
  // conversion.
  EXPECT_EQ(convert_texture_palette(GX_TF_I8, 8, 4, 1, {texture.data(), texture.size()}, GX_TL_RGB565, 16,
                                    {palette.data(), palette.size()})
                .data.length,
            0u);
  ASSERT_EQ(capture.lines().size(), 3u);
  EXPECT_EQ(capture.lines()[2].message, "convert_texture_palette: format 1 holds no palette indices");
}
}  // namespace
}  // namespace tessera::gfx
