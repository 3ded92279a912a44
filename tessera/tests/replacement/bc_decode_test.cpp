// BC1, BC3 and BC5 blocks decoded to RGBA8, with endpoints and mixes worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "tessera/replacement/bc_decode.h"

namespace tessera::gfx {
namespace {
using Texel = std::array<uint8_t, 4>;

ConvertedTexture Compressed(WGPUTextureFormat format, uint32_t width, uint32_t height,
                            const std::vector<uint8_t>& bytes) {
  ConvertedTexture texture;
  texture.format = format;
  texture.width = width;
  texture.height = height;
  texture.data.append(bytes.data(), bytes.size());
  return texture;
}

std::vector<Texel> Decode(const ConvertedTexture& compressed) {
  const auto rgba = decode_bc_to_rgba8(compressed);
  EXPECT_TRUE(rgba);
  if (!rgba) return {};
  EXPECT_EQ(rgba->format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(rgba->data.length, uint64_t{compressed.width} * compressed.height * 4);
  std::vector<Texel> texels(rgba->data.length / 4);
  std::memcpy(texels.data(), rgba->data.data, rgba->data.length);
  return texels;
}

TEST(BcDecode, Bc1FourAndThreeColourBlocks) {
  // Red 0xF800 above blue 0x001F: thirds between them. Indices 0, 1, 2, 3 in the first row.
  const auto four = Decode(Compressed(WGPUTextureFormat_BC1RGBAUnorm, 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}));
  EXPECT_EQ(four[0], (Texel{255, 0, 0, 255}));
  EXPECT_EQ(four[1], (Texel{0, 0, 255, 255}));
  EXPECT_EQ(four[2], (Texel{170, 0, 85, 255}));
  EXPECT_EQ(four[3], (Texel{85, 0, 170, 255}));
  EXPECT_EQ(four[15], (Texel{255, 0, 0, 255}));
  // Blue below red: the half-way colour and transparent black.
  const auto three = Decode(Compressed(WGPUTextureFormat_BC1RGBAUnorm, 4, 4, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}));
  EXPECT_EQ(three[0], (Texel{0, 0, 255, 255}));
  EXPECT_EQ(three[1], (Texel{255, 0, 0, 255}));
  EXPECT_EQ(three[2], (Texel{127, 0, 127, 255}));
  EXPECT_EQ(three[3], (Texel{0, 0, 0, 0}));
}

TEST(BcDecode, Bc3AlphaSteppedInSevenths) {
  // Alpha 255 and 0 with indices 0, 1, 2, 7: 255, 0, 1530/7 = 218, 255/7 = 36. The colour half always has four
  // colours, even with the smaller endpoint first.
  const auto texels = Decode(Compressed(WGPUTextureFormat_BC3RGBAUnorm, 4, 4,
                                        {255, 0, 0x88, 0x0E, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}));
  EXPECT_EQ(texels[0], (Texel{0, 0, 255, 255}));
  EXPECT_EQ(texels[1], (Texel{255, 0, 0, 0}));
  EXPECT_EQ(texels[2], (Texel{85, 0, 170, 218}));
  EXPECT_EQ(texels[3], (Texel{170, 0, 85, 36}));
}

TEST(BcDecode, Bc5RedAndGreenChannels) {
  // Red 200 over 100, index 0 everywhere; green 10 under 20 (fifths, then 0 and 255), index 2 everywhere:
  // (4 x 10 + 20) / 5 = 12.
  const auto texels = Decode(Compressed(WGPUTextureFormat_BC5RGUnorm, 4, 4,
                                        {200, 100, 0, 0, 0, 0, 0, 0, 10, 20, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49}));
  for (const Texel& texel : texels) EXPECT_EQ(texel, (Texel{200, 12, 0, 255}));
  // Index 7 of the six-value form is 255, index 6 is 0.
  const auto ends = Decode(Compressed(WGPUTextureFormat_BC5RGUnorm, 4, 4,
                                      {10, 20, 0x37, 0, 0, 0, 0, 0, 10, 20, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ends[0][0], 255);
  EXPECT_EQ(ends[1][0], 0);
  EXPECT_EQ(ends[2][0], 10);
}

TEST(BcDecode, PartialBlocksAndRefusals) {
  // 5 x 1: two blocks across, the second block's first texel is x = 4.
  const auto texels = Decode(Compressed(WGPUTextureFormat_BC1RGBAUnorm, 5, 1,
                                        {0x00, 0xF8, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(texels.size(), 5u);
  EXPECT_EQ(texels[3], (Texel{255, 0, 0, 255}));
  EXPECT_EQ(texels[4], (Texel{0, 255, 0, 255}));
  EXPECT_FALSE(decode_bc_to_rgba8(Compressed(WGPUTextureFormat_BC1RGBAUnorm, 5, 1, std::vector<uint8_t>(15))));
  EXPECT_FALSE(decode_bc_to_rgba8(Compressed(WGPUTextureFormat_BC7RGBAUnorm, 4, 4, std::vector<uint8_t>(16))));
  EXPECT_FALSE(decode_bc_to_rgba8(Compressed(WGPUTextureFormat_RGBA8Unorm, 1, 1, std::vector<uint8_t>(4))));
}
}  // namespace
}  // namespace tessera::gfx
