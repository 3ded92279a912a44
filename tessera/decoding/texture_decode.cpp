// The block-compressed GX format, whose tiles hold four colour-table sub-blocks.
#include "tessera/decoding/texture_decode.h"

namespace tessera::gfx {
namespace {
// Decodes single texels of the block-compressed format. The texel function locates the sub-block,
// has build_colours rebuild its four colours and picks one by a 2-bit index. DecodeTiled comes
// here only for tiles cut by a level's edge and sends whole ones to whole_tile::decode_cmpr, so
// both must give the same texels.
constexpr uint32_t kSubBlockSide = 4;
constexpr uint32_t kSubBlockBytes = 8;

// The weights must add up to 1 << shift to keep the result in a byte: 200 and 40 with 5, 3 and 3
// give 1120 >> 3 = 140.
uint8_t mix(uint8_t c0, uint8_t c1, uint32_t w0, uint32_t w1, uint32_t shift) {
  return static_cast<uint8_t>((w0 * c0 + w1 * c1) >> shift);
}

// Colour 0 above colour 1 as words: two blended colours; otherwise their average and a transparent average.
void build_colours(const uint8_t* block, uint32_t (&colours)[4]) {
  const uint16_t word0 = load_be16(block);
  const uint16_t word1 = load_be16(block + 2);
  const Rgba8 c0 = unpack_rgba8(texel_rgb565(word0));
  const Rgba8 c1 = unpack_rgba8(texel_rgb565(word1));
  colours[0] = pack_rgba8(c0.r, c0.g, c0.b, c0.a);
  colours[1] = pack_rgba8(c1.r, c1.g, c1.b, c1.a);
  if (word0 > word1) {
    colours[2] = pack_rgba8(mix(c0.r, c1.r, 5, 3, 3), mix(c0.g, c1.g, 5, 3, 3), mix(c0.b, c1.b, 5, 3, 3), 255);
    colours[3] = pack_rgba8(mix(c0.r, c1.r, 3, 5, 3), mix(c0.g, c1.g, 3, 5, 3), mix(c0.b, c1.b, 3, 5, 3), 255);
  } else {
    colours[2] = pack_rgba8(mix(c0.r, c1.r, 1, 1, 1), mix(c0.g, c1.g, 1, 1, 1), mix(c0.b, c1.b, 1, 1, 1), 255);
    // Clears only alpha, the top byte of a packed texel.
    colours[3] = colours[2] & 0x00FFFFFFu;
  }
}
}  // namespace

uint32_t TextureDecoderCMPR::texel(const uint8_t* tile, uint32_t n) {
  const uint32_t x = n % kTileWidth;
  const uint32_t y = n / kTileWidth;
  // For n = 45, x and y are both 5, which selects sub-block 3 at byte 24.
  const uint8_t* block = tile + ((y / kSubBlockSide) * 2 + x / kSubBlockSide) * kSubBlockBytes;
  uint32_t colours[4];
  build_colours(block, colours);
  const uint8_t indices = block[4 + y % kSubBlockSide];
  // The leftmost texel is in the top two bits: column 0 shifts by 6, column 3 by 0.
  return colours[(indices >> (6 - 2 * (x % kSubBlockSide))) & 3];
}

ByteBuffer BuildRGBA8FromCMPR(uint32_t width, uint32_t height, uint32_t mipCount, ArrayRef<uint8_t> data) {
  return DecodeTiled<TextureDecoderCMPR>(width, height, mipCount, data);
}
}  // namespace tessera::gfx
