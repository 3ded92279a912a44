// Decoders of the GX texture formats into host texels: one tile walker specialised per format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tessera/core/array_ref.h"
#include "tessera/core/byte_buffer.h"
#include "tessera/decoding/gx_texel.h"
#include "tessera/decoding/gx_texture_layout.h"
#include "tessera/decoding/whole_tile_decode.h"

namespace tessera::gfx {
// A decoder names its tile size, the bytes of one stored tile, its host texel type (RGBA8 packed as in
// pack_rgba8, or a little-endian 16-bit palette index), texel (texel n of a tile, in row order, for the tiles a
// level's edge cuts) and decode_whole_tile (the same texels for a whole tile, in vector lanes).

struct TextureDecoderI4 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 8, kTileBytes = 32, kTexelBytes = 4;
  using Texel = uint32_t;
  static Texel texel(const uint8_t* tile, uint32_t n) {
    const uint32_t pair = tile[n / 2];
    return expand4((pair >> (n & 1 ? 0 : 4)) & 0xF) * 0x01010101u;
  }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_i4(tile, out, rowStride);
  }
};

// Also the depth format Z8 and the linear host format R8.
struct TextureDecoderI8 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  using Texel = uint32_t;
  static Texel texel(const uint8_t* tile, uint32_t n) { return tile[n] * 0x01010101u; }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_i8(tile, out, rowStride);
  }
};

struct TextureDecoderIA4 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  using Texel = uint32_t;
  static Texel texel(const uint8_t* tile, uint32_t n) {
    const uint32_t intensity = expand4(tile[n] & 0xF);
    return pack_rgba8(intensity, intensity, intensity, expand4(tile[n] >> 4));
  }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_ia4(tile, out, rowStride);
  }
};

// Also the depth format Z16.
struct TextureDecoderIA8 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  using Texel = uint32_t;
  static Texel texel(const uint8_t* tile, uint32_t n) { return texel_ia8(tile[2 * n], tile[2 * n + 1]); }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_ia8(tile, out, rowStride);
  }
};

struct TextureDecoderRGB565 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  using Texel = uint32_t;
  static Texel texel(const uint8_t* tile, uint32_t n) { return texel_rgb565(load_be16(tile + 2 * n)); }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_rgb565(tile, out, rowStride);
  }
};

struct TextureDecoderRGB5A3 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  using Texel = uint32_t;
  static Texel texel(const uint8_t* tile, uint32_t n) { return texel_rgb5a3(load_be16(tile + 2 * n)); }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_rgb5a3(tile, out, rowStride);
  }
};

// (A, R) pairs in the first half of the tile, (G, B) pairs in the second. Also the depth format Z24X8.
struct TextureDecoderRGBA8 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 64, kTexelBytes = 4;
  using Texel = uint32_t;
  static Texel texel(const uint8_t* tile, uint32_t n) {
    const uint8_t* ar = tile + 2 * n;
    const uint8_t* gb = tile + 32 + 2 * n;
    return pack_rgba8(ar[1], gb[0], gb[1], ar[0]);
  }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_rgba8(tile, out, rowStride);
  }
};

// Palette indices become little-endian 16-bit integers.
struct TextureDecoderC4 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 8, kTileBytes = 32, kTexelBytes = 2;
  using Texel = uint16_t;
  static Texel texel(const uint8_t* tile, uint32_t n) {
    return static_cast<Texel>((tile[n / 2] >> (n & 1 ? 0 : 4)) & 0xF);
  }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_c4(tile, out, rowStride);
  }
};

struct TextureDecoderC8 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 2;
  using Texel = uint16_t;
  static Texel texel(const uint8_t* tile, uint32_t n) { return tile[n]; }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_c8(tile, out, rowStride);
  }
};

struct TextureDecoderC14X2 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 2;
  using Texel = uint16_t;
  static Texel texel(const uint8_t* tile, uint32_t n) { return load_be16(tile + 2 * n) & 0x3FFF; }
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_c14x2(tile, out, rowStride);
  }
};

// Four 4 x 4 sub-blocks (top-left, top-right, bottom-left, bottom-right), each two RGB565 colours and
// sixteen 2-bit indices; sub-blocks outside the level are skipped but still stored.
struct TextureDecoderCMPR {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 8, kTileBytes = 32, kTexelBytes = 4;
  using Texel = uint32_t;
  static Texel texel(const uint8_t* tile, uint32_t n);
  static void decode_whole_tile(const uint8_t* tile, uint8_t* out, size_t rowStride) {
    whole_tile::decode_cmpr(tile, out, rowStride);
  }
};

// The bytes of `data` a decoder may read: none when its length is unknown.
inline size_t readable_bytes(ArrayRef<uint8_t> data) {
  return data.data == nullptr || data.size == kUnknownLength ? 0 : data.size;
}

template <typename Decoder>
void store_texel(uint8_t* out, typename Decoder::Texel texel) {
  static_assert(sizeof texel == Decoder::kTexelBytes);
  std::memcpy(out, &texel, sizeof texel);
}

template <typename Decoder>
void decode_tile(const uint8_t* tile, uint8_t* out, size_t rowStride, uint32_t cols, uint32_t rows) {
  if (cols == Decoder::kTileWidth && rows == Decoder::kTileHeight) {
    Decoder::decode_whole_tile(tile, out, rowStride);
  } else {
    for (uint32_t y = 0; y < rows; ++y) {
      uint8_t* row = out + y * rowStride;
      for (uint32_t x = 0; x < cols; ++x) {
        store_texel<Decoder>(row + size_t{x} * Decoder::kTexelBytes, Decoder::texel(tile, y * Decoder::kTileWidth + x));
      }
    }
  }
}

// The bytes of stored tiles that all `mipCount` levels take.
template <typename Decoder>
uint64_t tiled_bytes(uint32_t width, uint32_t height, uint32_t mipCount) {
  uint64_t bytes = 0;
  for (uint32_t level = 0; level < mipCount; ++level) {
    const uint64_t tilesAcross = (uint64_t{mip_extent(width, level)} + Decoder::kTileWidth - 1) / Decoder::kTileWidth;
    const uint64_t tilesDown = (uint64_t{mip_extent(height, level)} + Decoder::kTileHeight - 1) / Decoder::kTileHeight;
    bytes += tilesAcross * tilesDown * Decoder::kTileBytes;
  }
  return bytes;
}

// All `mipCount` levels, each tightly packed, from whole tiles of `data`. Reads only inside `data`: a tile
// that is not wholly there ends the decode and the texels from there on stay zero.
template <typename Decoder>
ByteBuffer DecodeTiled(uint32_t width, uint32_t height, uint32_t mipCount, ArrayRef<uint8_t> data) {
  ByteBuffer out;
  const size_t available = readable_bytes(data);
  // Whole tiles cover every texel: only a short source leaves texels to be zero.
  const uint64_t outputBytes = mip_chain_texels(width, height, mipCount) * Decoder::kTexelBytes;
  if (available >= tiled_bytes<Decoder>(width, height, mipCount)) {
    out.append_uninitialized(outputBytes);
  } else {
    out.append_zeros(outputBytes);
  }
  size_t consumed = 0;
  uint8_t* levelOut = out.data;
  for (uint32_t level = 0; level < mipCount; ++level) {
    const uint32_t w = mip_extent(width, level);
    const uint32_t h = mip_extent(height, level);
    const size_t rowStride = size_t{w} * Decoder::kTexelBytes;
    for (uint64_t ty = 0; ty < h; ty += Decoder::kTileHeight) {
      for (uint64_t tx = 0; tx < w; tx += Decoder::kTileWidth) {
        if (available - consumed < Decoder::kTileBytes) return out;
        const auto cols = static_cast<uint32_t>(std::min<uint64_t>(Decoder::kTileWidth, w - tx));
        const auto rows = static_cast<uint32_t>(std::min<uint64_t>(Decoder::kTileHeight, h - ty));
        decode_tile<Decoder>(data.data + consumed, levelOut + ty * rowStride + tx * Decoder::kTexelBytes,
                             rowStride, cols, rows);
        consumed += Decoder::kTileBytes;
      }
    }
    levelOut += rowStride * h;
  }
  return out;
}

// `texelCount` linear one-byte texels; those past the end of `data` stay zero. A tile of one-byte texels in row
// order is a linear run of them, so whole runs take the whole-tile decoder with rows one tile row apart.
template <typename Decoder>
ByteBuffer DecodeLinear(uint64_t texelCount, ArrayRef<uint8_t> data) {
  static_assert(Decoder::kTileBytes == Decoder::kTileWidth * Decoder::kTileHeight, "one byte a texel");
  constexpr uint64_t kRunTexels = Decoder::kTileBytes;
  constexpr size_t kRowStride = size_t{Decoder::kTileWidth} * Decoder::kTexelBytes;
  ByteBuffer out;
  const uint64_t decoded = std::min<uint64_t>(texelCount, readable_bytes(data));
  uint8_t* texels = out.append_uninitialized(texelCount * Decoder::kTexelBytes);
  if (decoded < texelCount) {
    std::memset(texels + decoded * Decoder::kTexelBytes, 0, (texelCount - decoded) * Decoder::kTexelBytes);
  }
  uint64_t texel = 0;
  for (; decoded - texel >= kRunTexels; texel += kRunTexels) {
    Decoder::decode_whole_tile(data.data + texel, texels + texel * Decoder::kTexelBytes, kRowStride);
  }
  for (; texel < decoded; ++texel) {
    store_texel<Decoder>(texels + texel * Decoder::kTexelBytes, Decoder::texel(data.data + texel, 0));
  }
  return out;
}

ByteBuffer BuildRGBA8FromCMPR(uint32_t width, uint32_t height, uint32_t mipCount, ArrayRef<uint8_t> data);
}  // namespace tessera::gfx
