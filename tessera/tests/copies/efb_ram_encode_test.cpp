// The RAM encoder of EFB copies: sizes and bytes of known pixels, worked out by hand from the GX layouts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tessera/copies/efb_ram_encode.h"

namespace tessera::gfx::efb_ram {
namespace {
// Runs the EFB RAM encoder on the CPU alone and compares the tiled bytes it writes with constants.
// Source packs an image from a per-pixel function where position matters, while EncodeOne encodes
// a single pixel into a buffer sized by encoded_size, so its callers depend on that function too.
// Formats are passed as raw GX numbers.
struct Rgba {
  uint8_t r, g, b, a;
};

// A source of `width` x `height` pixels stored as R, G, B, A.
std::vector<uint8_t> Source(uint32_t width, uint32_t height, Rgba (*pixel)(uint32_t x, uint32_t y)) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
    }
  }
  return bytes;
}

std::vector<uint8_t> EncodeOne(uint32_t format, Rgba p, HostPixelOrder order = HostPixelOrder::Rgba) {
  // The bytes keep the order of the struct whatever `order` says; only the encoder's reading of
  // them changes, so with Bgra the field r supplies blue.
  const std::array<uint8_t, 4> source{p.r, p.g, p.b, p.a};
  std::vector<uint8_t> out(encoded_size(format, 1, 1), 0xAA);
  EXPECT_TRUE(encode(out.data(), out.size(), format, 1, 1, source.data(), 1, 1, 4, order));
  return out;
}

TEST(EfbRamEncodeTest, EncodedSizesFollowTheTiles) {
  struct Case {
    uint32_t format, width, height;
    uint64_t size;
  };
  // Sizes round up to whole tiles: 9 x 8 in format 0 takes two 8 x 8 tiles of 32 bytes, 64 in all.
  // Unsupported formats and a zero width give 0.
  for (const Case& c : {Case{1, 1, 1, 32}, Case{6, 1, 1, 64}, Case{6, 8, 8, 256}, Case{1, 16, 16, 256},
                        Case{0, 9, 8, 64}, Case{2, 8, 5, 64}, Case{22, 4, 4, 64}, Case{44, 5, 4, 64},
                        Case{17, 8, 8, 0}, Case{1, 0, 8, 0}, Case{38, 8, 8, 0}, Case{45, 8, 8, 0}}) {
    EXPECT_EQ(encoded_size(c.format, c.width, c.height), c.size) << c.format << " " << c.width << "x" << c.height;
  }
}

TEST(EfbRamEncodeTest, SupportedFormatsMatchTheMask) {
  constexpr uint64_t kMask = 0x1F8D0048007Full;
  for (uint32_t format = 0; format < 70; ++format) {
    // Shifting a 64-bit value by 64 or more is undefined, so the range test must come first;
    // formats 64 to 69 are expected to be unsupported.
    EXPECT_EQ(supports_format(format), format < 64 && ((kMask >> format) & 1) != 0) << format;
  }
}

TEST(EfbRamEncodeTest, OnePixelFillsItsWholeTile) {
  EXPECT_EQ(EncodeOne(1, {0x7B, 0, 0, 0}), std::vector<uint8_t>(32, 0x7B));
  EXPECT_EQ(EncodeOne(0, {0xA5, 0, 0, 0}), std::vector<uint8_t>(32, 0xAA));  // two 0xA nibbles per byte
  // Alpha's high nibble comes first, then red's: 0x9F and 0x3C give 0x93.
  EXPECT_EQ(EncodeOne(2, {0x3C, 0, 0, 0x9F}), std::vector<uint8_t>(32, 0x93));
}

TEST(EfbRamEncodeTest, WordFormatsPackBigEndian) {
  struct Case {
    uint32_t format;
    Rgba pixel;
    uint8_t first, second;
  };
  // Format 5 picks its layout from the top three alpha bits. 0xE0 gives 7, so the pixel is stored
  // opaque as 0xFFFF; 0xDF gives 6, so it becomes a 0 bit, 110 and three 4-bit colours, 0x6FFF.
  for (const Case& c : {Case{5, {255, 255, 255, 0xE0}, 0xFF, 0xFF}, Case{5, {255, 255, 255, 0xDF}, 0x6F, 0xFF},
                        Case{5, {0, 0, 0, 0}, 0x00, 0x00}, Case{5, {0x80, 0x40, 0x20, 0x20}, 0x18, 0x42},
                        Case{4, {0xFF, 0x80, 0x00, 0}, 0xFC, 0x00}, Case{3, {0x11, 0x22, 0x33, 0x44}, 0x44, 0x11},
                        Case{19, {0x90, 0, 0, 0xFF}, 0xFF, 0x90}}) {
    const std::vector<uint8_t> out = EncodeOne(c.format, c.pixel);
    EXPECT_EQ(out[0], c.first) << c.format;
    EXPECT_EQ(out[1], c.second) << c.format;
    EXPECT_EQ(out[30], c.first) << c.format;  // the padding texels repeat the pixel
  }
}

TEST(EfbRamEncodeTest, Rgba8SplitsEachTexelIntoTheTwoHalvesOfItsTile) {
  // The first 32 bytes hold A, R pairs and the next 32 hold G, B pairs, so texel n starts at 2n
  // and at 32 + 2n: 12 and 44 for n = 6.
  const std::vector<uint8_t> source =
      Source(4, 4, [](uint32_t x, uint32_t y) { return Rgba{uint8_t(x), uint8_t(y), uint8_t(0x10 + x), uint8_t(0x80 + y)}; });
  std::vector<uint8_t> out(64);
  ASSERT_TRUE(encode(out.data(), out.size(), 6, 4, 4, source.data(), 4, 4, 16, HostPixelOrder::Rgba));
  // Texel (row 1, column 2) is number 6 of the tile.
  EXPECT_EQ(out[12], 0x81);  // A
  EXPECT_EQ(out[13], 2);     // R
  EXPECT_EQ(out[44], 1);     // G
  EXPECT_EQ(out[45], 0x12);  // B
}

TEST(EfbRamEncodeTest, BgraPixelsAreReorderedBeforeEncoding) {
  const std::vector<uint8_t> out = EncodeOne(6, {0x10, 0x20, 0x30, 0x40}, HostPixelOrder::Bgra);
  EXPECT_EQ(out[0], 0x40);
  EXPECT_EQ(out[1], 0x30);
  EXPECT_EQ(out[32], 0x20);
  EXPECT_EQ(out[33], 0x10);
}

TEST(EfbRamEncodeTest, I4EdgeTilesRepeatTheLastColumn) {
  const std::vector<uint8_t> source = Source(3, 3, [](uint32_t x, uint32_t) { return Rgba{uint8_t(0x10 * (x + 1)), 0, 0, 0}; });
  std::vector<uint8_t> out(32);
  ASSERT_TRUE(encode(out.data(), out.size(), 0, 3, 3, source.data(), 3, 3, 12, HostPixelOrder::Rgba));
  EXPECT_EQ(out[0], 0x12);  // columns 0 and 1
  EXPECT_EQ(out[1], 0x33);  // texels 2 and 3 of row 0, both from column 2
  EXPECT_EQ(out[31], 0x33);  // row 7 repeats row 2
}

TEST(EfbRamEncodeTest, LargerSourcesAreSampledAtTexelCentres) {
  const std::vector<uint8_t> source =
      Source(640, 528, [](uint32_t x, uint32_t y) { return Rgba{uint8_t(x), 0, 0, uint8_t(y)}; });
  std::vector<uint8_t> out(encoded_size(43, 320, 264));
  // The source is twice the size, so texel x reads column 2x + 1. Tiles are 4 x 4, which puts
  // texel (0, 1) at index 4, byte 8.
  ASSERT_TRUE(encode(out.data(), out.size(), 43, 320, 264, source.data(), 640, 528, 640 * 4, HostPixelOrder::Rgba));
  // RG8 stores (A, R) per texel; A holds the source row, R the column. Texel (1, 0) reads (3, 1), (0, 1) (1, 3).
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(out[8], 3);
  EXPECT_EQ(out[9], 1);
}

TEST(EfbRamEncodeTest, UnusableArgumentsLeaveTheDestinationUntouched) {
  const std::vector<uint8_t> source(8 * 8 * 4, 0x55);
  std::vector<uint8_t> out(256, 0xEE);
  // Each call spoils one argument of a valid encode, which needs a 32-byte stride and 256
  // destination bytes: 31 and 255 each fall one short.
  EXPECT_FALSE(encode(out.data(), out.size(), 6, 8, 8, source.data(), 8, 8, 31, HostPixelOrder::Rgba));
  EXPECT_FALSE(encode(out.data(), 255, 6, 8, 8, source.data(), 8, 8, 32, HostPixelOrder::Rgba));
  EXPECT_FALSE(encode(out.data(), out.size(), 17, 8, 8, source.data(), 8, 8, 32, HostPixelOrder::Rgba));
  EXPECT_FALSE(encode(out.data(), out.size(), 6, 8, 8, nullptr, 8, 8, 32, HostPixelOrder::Rgba));
  EXPECT_FALSE(encode(out.data(), out.size(), 6, 8, 8, source.data(), 0, 8, 32, HostPixelOrder::Rgba));
  EXPECT_EQ(out, std::vector<uint8_t>(256, 0xEE));
}
}  // namespace
}  // namespace tessera::gfx::efb_ram
