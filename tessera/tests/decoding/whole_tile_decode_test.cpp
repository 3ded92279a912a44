// The vector whole-tile decoders against the per-texel rules, on random tiles.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "tessera/decoding/texture_decode.h"

namespace tessera::gfx {
namespace {
template <typename Decoder>
class WholeTileDecodeTest : public ::testing::Test {};

using Decoders = ::testing::Types<TextureDecoderI4, TextureDecoderI8, TextureDecoderIA4, TextureDecoderIA8,
                                  TextureDecoderRGB565, TextureDecoderRGB5A3, TextureDecoderRGBA8, TextureDecoderC4,
                                  TextureDecoderC8, TextureDecoderC14X2, TextureDecoderCMPR>;
TYPED_TEST_SUITE(WholeTileDecodeTest, Decoders);

// Half the tiles draw their bytes from a few extremes, so that equal words (a three-colour CMPR sub-block with
// equal colours, say) and all-ones fields come up often.
std::vector<uint8_t> RandomTile(std::mt19937& random, size_t byteCount) {
  constexpr std::array<uint8_t, 4> kExtremes = {0x00, 0xFF, 0x80, 0x7F};
  const bool extremes = random() & 1;
  std::vector<uint8_t> tile(byteCount);
  for (uint8_t& byte : tile) byte = static_cast<uint8_t>(extremes ? kExtremes[random() % 4] : random());
  return tile;
}

TYPED_TEST(WholeTileDecodeTest, MatchesThePerTexelRuleAndWritesOnlyTheTile) {
  using Decoder = TypeParam;
  constexpr size_t kRowBytes = size_t{Decoder::kTileWidth} * Decoder::kTexelBytes;
  // Rows of the output further apart than a tile's, with a guard byte pattern between them.
  constexpr size_t kRowStride = kRowBytes + 24;
  constexpr uint8_t kGuard = 0xA5;
  std::mt19937 random(55);
  for (int round = 0; round < 2000; ++round) {
    const std::vector<uint8_t> tile = RandomTile(random, Decoder::kTileBytes);
    std::vector<uint8_t> out(kRowStride * Decoder::kTileHeight, kGuard);
    Decoder::decode_whole_tile(tile.data(), out.data(), kRowStride);
    for (uint32_t y = 0; y < Decoder::kTileHeight; ++y) {
      for (uint32_t x = 0; x < Decoder::kTileWidth; ++x) {
        const typename Decoder::Texel expected = Decoder::texel(tile.data(), y * Decoder::kTileWidth + x);
        typename Decoder::Texel decoded;
        std::memcpy(&decoded, out.data() + y * kRowStride + x * Decoder::kTexelBytes, sizeof decoded);
        ASSERT_EQ(decoded, expected) << "round " << round << ", texel (" << x << ", " << y << ")";
      }
      for (size_t guard = kRowBytes; guard < kRowStride; ++guard) {
        ASSERT_EQ(out[y * kRowStride + guard], kGuard) << "round " << round << ", row " << y;
      }
    }
  }
}
}  // namespace
}  // namespace tessera::gfx
