// BC1, BC3 and BC5 blocks: 4 x 4 texels from two endpoints and per-texel indices, all little-endian.
#include "tessera/replacement/bc_decode.h"

#include <array>
#include <cstring>

#include "tessera/frame/texture.h"

namespace tessera::gfx {
namespace {
using Rgba = std::array<uint8_t, 4>;

// Turns a block-compressed texture into plain RGBA8 on the CPU. decode_bc_to_rgba8() checks format
// and data length, then walks the blocks left to right and top to bottom. DecodeBlock() sends each
// half to the colour or channel decoder, which fills 16 texels in row order, and the caller copies
// those that lie inside the image. The helpers check nothing themselves and rely on those first
// tests.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
// Repeating the top bits at the bottom reaches the full range: 63 gives 252 | 3 = 255.
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

Rgba Rgb565(uint16_t c) { return {Expand5(c >> 11), Expand6(c >> 5 & 0x3F), Expand5(c & 0x1F), 255}; }

uint8_t Mix(uint8_t a, uint8_t b, uint32_t weightA, uint32_t weightB) {
  // The division truncates: 10 and 20 with weights 2 and 1 give 40 / 3 = 13.
  return static_cast<uint8_t>((a * weightA + b * weightB) / (weightA + weightB));
}

// The colour half of a block. With `alphaMode` (BC1) a first endpoint not above the second gives three colours
// and transparent black; BC3 always has four colours.
void DecodeColours(const uint8_t* block, bool alphaMode, Rgba (&out)[16]) {
  const uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
  const uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
  Rgba palette[4] = {Rgb565(c0), Rgb565(c1), {}, {}};
  // The packed 16-bit values are compared, not brightness; equal endpoints in BC1 take the
  // three-colour case.
  const bool fourColours = !alphaMode || c0 > c1;
  for (int ch = 0; ch < 3; ++ch) {
    if (fourColours) {
      palette[2][ch] = Mix(palette[0][ch], palette[1][ch], 2, 1);
      palette[3][ch] = Mix(palette[0][ch], palette[1][ch], 1, 2);
    } else {
      palette[2][ch] = Mix(palette[0][ch], palette[1][ch], 1, 1);
      palette[3][ch] = 0;
    }
  }
  palette[2][3] = 255;
  palette[3][3] = fourColours ? 255 : 0;
  uint32_t indices;
  std::memcpy(&indices, block + 4, 4);
  // Two bits per texel, lowest first: a low index byte of 0x1B gives texels 0 to 3 the entries 3,
  // 2, 1, 0.
  for (int i = 0; i < 16; ++i) out[i] = palette[indices >> (2 * i) & 3];
}

// A BC4 channel: two endpoints and sixteen 3-bit indices.
void DecodeChannel(const uint8_t* block, uint8_t (&out)[16]) {
  const uint8_t a0 = block[0];
  const uint8_t a1 = block[1];
  uint8_t values[8] = {a0, a1};
  if (a0 > a1) {
    // Six steps between the endpoints: 70 and 0 give 60, 50, 40, 30, 20, 10.
    for (uint32_t i = 1; i < 7; ++i) values[i + 1] = Mix(a0, a1, 7 - i, i);
  } else {
    // Four steps, leaving two entries for the extremes: 0 and 50 give 10, 20, 30, 40.
    for (uint32_t i = 1; i < 5; ++i) values[i + 1] = Mix(a0, a1, 5 - i, i);
    values[6] = 0;
    values[7] = 255;
  }
  uint64_t indices = 0;
  // The 48 index bits are joined first because an index can straddle bytes; texel 5 uses bits 15
  // to 17.
  for (int i = 0; i < 6; ++i) indices |= uint64_t{block[2 + i]} << (8 * i);
  for (int i = 0; i < 16; ++i) out[i] = values[indices >> (3 * i) & 7];
}

void DecodeBlock(WGPUTextureFormat format, const uint8_t* block, Rgba (&out)[16]) {
  uint8_t channel[16];
  switch (format) {
    case WGPUTextureFormat_BC1RGBAUnorm: DecodeColours(block, true, out); break;
    case WGPUTextureFormat_BC3RGBAUnorm:
      // Colour goes first because it writes alpha as 255, which the channel loop then replaces.
      DecodeColours(block + 8, false, out);
      DecodeChannel(block, channel);
      for (int i = 0; i < 16; ++i) out[i][3] = channel[i];
      break;
    default:  // BC5
      DecodeChannel(block, channel);
      for (int i = 0; i < 16; ++i) out[i] = {channel[i], 0, 0, 255};
      DecodeChannel(block + 8, channel);
      for (int i = 0; i < 16; ++i) out[i][1] = channel[i];
      break;
  }
}
}  // namespace

std::optional<ConvertedTexture> decode_bc_to_rgba8(const ConvertedTexture& compressed) {
  const WGPUTextureFormat format = compressed.format;
  if (format != WGPUTextureFormat_BC1RGBAUnorm && format != WGPUTextureFormat_BC3RGBAUnorm &&
      format != WGPUTextureFormat_BC5RGUnorm) {
    return std::nullopt;
  }
  const uint32_t width = compressed.width;
  const uint32_t height = compressed.height;
  // The block walk has no bounds check of its own, so short data is refused here.
  if (compressed.data.length < calc_texture_size(format, width, height, 1)) return std::nullopt;
  const uint32_t blockBytes = format == WGPUTextureFormat_BC1RGBAUnorm ? 8 : 16;
  ConvertedTexture rgba;
  rgba.format = WGPUTextureFormat_RGBA8Unorm;
  rgba.width = width;
  rgba.height = height;
  rgba.data.append_zeros(uint64_t{width} * height * 4);
  const uint8_t* block = compressed.data.data;
  for (uint32_t by = 0; by < height; by += 4) {
    for (uint32_t bx = 0; bx < width; bx += 4, block += blockBytes) {
      Rgba texels[16];
      DecodeBlock(format, block, texels);
      // Edge blocks are clipped: at a width of 5, the second block gives only its first column.
      for (uint32_t y = by; y < std::min(by + 4, height); ++y) {
        for (uint32_t x = bx; x < std::min(bx + 4, width); ++x) {
          std::memcpy(rgba.data.data + (uint64_t{y} * width + x) * 4, texels[(y - by) * 4 + (x - bx)].data(), 4);
        }
      }
    }
  }
  return rgba;
}
}  // namespace tessera::gfx
