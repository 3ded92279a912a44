// Encoding of read-back EFB copy pixels into the GX texture layouts.
#include "tessera/copies/efb_ram_encode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessera::gfx::efb_ram {
namespace {
// Turns rows of 8-bit, four-channel pixels into the tiled layouts of GX textures. A constant table
// maps each format number to a tile shape and a texel kind; supports_format and encoded_size read
// it, and encode walks the copy tile by tile through EncodeTile, with Sampler picking the source
// pixel for each texel. Callers size their buffer with encoded_size, which encode checks again
// before it writes.
enum class Texel : uint8_t { None, R4, R8, A4R4, AR, RGB565, RGB5A3, RGBA8 };

struct Layout {
  uint8_t tileWidth;
  uint8_t tileHeight;
  uint8_t tileBytes;
  Texel texel;
};

constexpr uint32_t kFormatCount = 45;

constexpr std::array<Layout, kFormatCount> MakeLayouts() {
  // Entries not set below stay zero, which is Texel::None, so supports_format rejects those
  // numbers.
  std::array<Layout, kFormatCount> table{};
  for (uint32_t f : {0u, 32u}) table[f] = {8, 8, 32, Texel::R4};
  for (uint32_t f : {1u, 39u, 40u, 41u, 42u}) table[f] = {8, 4, 32, Texel::R8};
  for (uint32_t f : {2u, 34u}) table[f] = {8, 4, 32, Texel::A4R4};
  for (uint32_t f : {3u, 19u, 35u, 43u, 44u}) table[f] = {4, 4, 32, Texel::AR};
  table[4] = {4, 4, 32, Texel::RGB565};
  table[5] = {4, 4, 32, Texel::RGB5A3};
  for (uint32_t f : {6u, 22u}) table[f] = {4, 4, 64, Texel::RGBA8};
  return table;
}
constexpr std::array<Layout, kFormatCount> kLayouts = MakeLayouts();

struct Pixel {
  uint8_t r, g, b, a;
};

Pixel ReadPixel(const uint8_t* p, HostPixelOrder order) {
  if (order == HostPixelOrder::Bgra) return {p[2], p[1], p[0], p[3]};
  return {p[0], p[1], p[2], p[3]};
}

uint16_t Rgb5a3(Pixel p) {
  // From alpha 0xE0 up the pixel counts as opaque and gets 5 bits a channel; below that, 3 bits of
  // alpha and 4 a channel. Red 255 alone gives 0xFC00 with alpha 255 and 0x4F00 with alpha 0x80.
  if (p.a >= 0xE0) return static_cast<uint16_t>(0x8000 | (p.r >> 3) << 10 | (p.g >> 3) << 5 | (p.b >> 3));
  return static_cast<uint16_t>((p.a >> 5) << 12 | (p.r >> 4) << 8 | (p.g >> 4) << 4 | (p.b >> 4));
}

void PutWord(uint8_t* out, uint16_t word) {
  // High byte first, whatever the host's byte order: 0x4F00 is stored as 4F 00.
  out[0] = static_cast<uint8_t>(word >> 8);
  out[1] = static_cast<uint8_t>(word);
}

// Nearest source pixel of texel (x, y); padding texels outside the copy repeat its last column or row.
struct Sampler {
  const uint8_t* source;
  uint32_t width, height, sourceWidth, sourceHeight, bytesPerRow;
  HostPixelOrder order;

  Pixel at(uint32_t x, uint32_t y) const {
    const uint64_t cx = std::min(x, width - 1), cy = std::min(y, height - 1);
    // Samples at the texel's centre: with width 4 and a source of 8, texels 0 and 3 read columns 1
    // and 7. At equal sizes each texel reads its own column.
    const uint64_t column = std::min<uint64_t>((2 * cx + 1) * sourceWidth / (2ull * width), sourceWidth - 1);
    const uint64_t row = std::min<uint64_t>((2 * cy + 1) * sourceHeight / (2ull * height), sourceHeight - 1);
    return ReadPixel(source + row * bytesPerRow + column * 4, order);
  }
};

void EncodeTile(uint8_t* tile, const Layout& layout, const Sampler& sampler, uint32_t x0, uint32_t y0) {
  uint32_t index = 0;
  for (uint32_t ty = 0; ty < layout.tileHeight; ++ty) {
    for (uint32_t tx = 0; tx < layout.tileWidth; ++tx, ++index) {
      const Pixel p = sampler.at(x0 + tx, y0 + ty);
      switch (layout.texel) {
        // Two texels share a byte, the even one in the high half. The OR needs a zeroed tile,
        // which encode provides.
        case Texel::R4: tile[index / 2] |= (index % 2 == 0) ? (p.r & 0xF0) : (p.r >> 4); break;
        case Texel::R8: tile[index] = p.r; break;
        case Texel::A4R4: tile[index] = static_cast<uint8_t>((p.a & 0xF0) | (p.r >> 4)); break;
        case Texel::AR:
          tile[2 * index] = p.a;
          tile[2 * index + 1] = p.r;
          break;
        case Texel::RGB565:
          PutWord(tile + 2 * index, static_cast<uint16_t>((p.r >> 3) << 11 | (p.g >> 2) << 5 | (p.b >> 3)));
          break;
        case Texel::RGB5A3: PutWord(tile + 2 * index, Rgb5a3(p)); break;
        case Texel::RGBA8:
          // A 64-byte tile holds 32 bytes of alpha and red pairs, then 32 of green and blue: texel
          // 5 fills bytes 10, 11, 42 and 43.
          tile[2 * index] = p.a;
          tile[2 * index + 1] = p.r;
          tile[32 + 2 * index] = p.g;
          tile[32 + 2 * index + 1] = p.b;
          break;
        case Texel::None: break;
      }
    }
  }
}
}  // namespace

bool supports_format(uint32_t format) { return format < kFormatCount && kLayouts[format].texel != Texel::None; }

uint64_t encoded_size(uint32_t format, uint32_t width, uint32_t height) {
  if (!supports_format(format) || width == 0 || height == 0) return 0;
  const Layout& layout = kLayouts[format];
  // Partial tiles count as whole: 10x5 in 8x4 tiles of 32 bytes takes 2 by 2 tiles, 128 bytes.
  // Widening first keeps the sum from overflowing.
  const uint64_t tilesX = (uint64_t{width} + layout.tileWidth - 1) / layout.tileWidth;
  const uint64_t tilesY = (uint64_t{height} + layout.tileHeight - 1) / layout.tileHeight;
  return tilesX * tilesY * layout.tileBytes;
}

bool encode(uint8_t* destination, uint64_t capacity, uint32_t format, uint32_t width, uint32_t height,
            const uint8_t* source, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceBytesPerRow,
            HostPixelOrder order) {
  const uint64_t size = encoded_size(format, width, height);
  if (size == 0 || destination == nullptr || source == nullptr || sourceWidth == 0 || sourceHeight == 0 ||
      sourceBytesPerRow < uint64_t{sourceWidth} * 4 || capacity < size) {
    return false;
  }
  std::memset(destination, 0, size);
  const Layout& layout = kLayouts[format];
  const Sampler sampler{source, width, height, sourceWidth, sourceHeight, sourceBytesPerRow, order};
  uint8_t* tile = destination;
  // Tiles go row by row, as many as encoded_size counted, so the last one ends exactly at size.
  for (uint32_t y = 0; y < height; y += layout.tileHeight) {
    for (uint32_t x = 0; x < width; x += layout.tileWidth, tile += layout.tileBytes) {
      EncodeTile(tile, layout, sampler, x, y);
    }
  }
  return true;
}
}  // namespace tessera::gfx::efb_ram
