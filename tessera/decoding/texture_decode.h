// Decoders of the GX texture formats into host texels: one tile walker specialised per format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tessera/core/array_ref.h"
#include "tessera/core/byte_buffer.h"
#include "tessera/decoding/gx_texel.h"
#include "tessera/decoding/gx_texture_layout.h"

namespace tessera::gfx {
// A decoder names its tile size, the bytes of one stored tile and of one host texel, and either
// decode_texel (texel n of a tile, in row order) or decode_tile (a whole tile into `cols` x `rows` host texels).

struct TextureDecoderI4 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 8, kTileBytes = 32, kTexelBytes = 4;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) {
    const uint8_t pair = tile[texel / 2];
    const uint8_t value = expand4(texel & 1 ? pair & 0xF : pair >> 4);
    store_rgba8(out, {value, value, value, value});
  }
};

// Also the depth format Z8 and the linear host format R8.
struct TextureDecoderI8 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) {
    const uint8_t value = tile[texel];
    store_rgba8(out, {value, value, value, value});
  }
};

struct TextureDecoderIA4 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) {
    const uint8_t intensity = expand4(tile[texel] & 0xF);
    store_rgba8(out, {intensity, intensity, intensity, expand4(tile[texel] >> 4)});
  }
};

// Also the depth format Z16.
struct TextureDecoderIA8 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) {
    store_rgba8(out, texel_ia8(tile[2 * texel], tile[2 * texel + 1]));
  }
};

struct TextureDecoderRGB565 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) {
    store_rgba8(out, texel_rgb565(load_be16(tile + 2 * texel)));
  }
};

struct TextureDecoderRGB5A3 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 4;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) {
    store_rgba8(out, texel_rgb5a3(load_be16(tile + 2 * texel)));
  }
};

// (A, R) pairs in the first half of the tile, (G, B) pairs in the second. Also the depth format Z24X8.
struct TextureDecoderRGBA8 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 64, kTexelBytes = 4;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) {
    const uint8_t* ar = tile + 2 * texel;
    const uint8_t* gb = tile + 32 + 2 * texel;
    store_rgba8(out, {ar[1], gb[0], gb[1], ar[0]});
  }
};

// Palette indices become little-endian 16-bit integers.
inline void store_index(uint8_t* out, uint16_t index) {
  out[0] = static_cast<uint8_t>(index);
  out[1] = static_cast<uint8_t>(index >> 8);
}

struct TextureDecoderC4 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 8, kTileBytes = 32, kTexelBytes = 2;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) {
    const uint8_t pair = tile[texel / 2];
    store_index(out, texel & 1 ? pair & 0xF : pair >> 4);
  }
};

struct TextureDecoderC8 {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 2;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) { store_index(out, tile[texel]); }
};

struct TextureDecoderC14X2 {
  static constexpr uint32_t kTileWidth = 4, kTileHeight = 4, kTileBytes = 32, kTexelBytes = 2;
  static void decode_texel(const uint8_t* tile, uint32_t texel, uint8_t* out) {
    store_index(out, load_be16(tile + 2 * texel) & 0x3FFF);
  }
};

// Four 4 x 4 sub-blocks (top-left, top-right, bottom-left, bottom-right), each two RGB565 colours and
// sixteen 2-bit indices; sub-blocks outside the level are skipped but still stored.
struct TextureDecoderCMPR {
  static constexpr uint32_t kTileWidth = 8, kTileHeight = 8, kTileBytes = 32, kTexelBytes = 4;
  static void decode_tile(const uint8_t* tile, uint8_t* out, size_t rowStride, uint32_t cols, uint32_t rows);
};

// The bytes of `data` a decoder may read: none when its length is unknown.
inline size_t readable_bytes(ArrayRef<uint8_t> data) {
  return data.data == nullptr || data.size == kUnknownLength ? 0 : data.size;
}

template <typename Decoder>
void decode_tile(const uint8_t* tile, uint8_t* out, size_t rowStride, uint32_t cols, uint32_t rows) {
  if constexpr (requires { Decoder::decode_tile(tile, out, rowStride, cols, rows); }) {
    Decoder::decode_tile(tile, out, rowStride, cols, rows);
  } else if (cols == Decoder::kTileWidth && rows == Decoder::kTileHeight) {
    // Whole tiles, the common case, with constant bounds so that each row unrolls.
    for (uint32_t y = 0; y < Decoder::kTileHeight; ++y) {
      uint8_t* row = out + y * rowStride;
      for (uint32_t x = 0; x < Decoder::kTileWidth; ++x) {
        Decoder::decode_texel(tile, y * Decoder::kTileWidth + x, row + size_t{x} * Decoder::kTexelBytes);
      }
    }
  } else {
    for (uint32_t y = 0; y < rows; ++y) {
      uint8_t* row = out + y * rowStride;
      for (uint32_t x = 0; x < cols; ++x) {
        Decoder::decode_texel(tile, y * Decoder::kTileWidth + x, row + size_t{x} * Decoder::kTexelBytes);
      }
    }
  }
}

// All `mipCount` levels, each tightly packed, from whole tiles of `data`. Reads only inside `data`: a tile
// that is not wholly there ends the decode and the texels from there on stay zero.
template <typename Decoder>
ByteBuffer DecodeTiled(uint32_t width, uint32_t height, uint32_t mipCount, ArrayRef<uint8_t> data) {
  ByteBuffer out;
  out.append_zeros(mip_chain_texels(width, height, mipCount) * Decoder::kTexelBytes);
  const size_t available = readable_bytes(data);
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

// `texelCount` linear one-byte texels; those past the end of `data` stay zero.
template <typename Decoder>
ByteBuffer DecodeLinear(uint64_t texelCount, ArrayRef<uint8_t> data) {
  ByteBuffer out;
  out.append_zeros(texelCount * Decoder::kTexelBytes);
  const uint64_t decoded = std::min<uint64_t>(texelCount, readable_bytes(data));
  for (uint64_t texel = 0; texel < decoded; ++texel) {
    Decoder::decode_texel(data.data + texel, 0, out.data + texel * Decoder::kTexelBytes);
  }
  return out;
}

ByteBuffer BuildRGBA8FromCMPR(uint32_t width, uint32_t height, uint32_t mipCount, ArrayRef<uint8_t> data);
}  // namespace tessera::gfx
