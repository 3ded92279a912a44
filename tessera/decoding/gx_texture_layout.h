// Tile geometry and mip chain sizes of GX textures in guest memory.
#pragma once

#include <cstdint>
#include <optional>

namespace tessera::gfx {
struct TileLayout {
  uint32_t width;  // texels
  uint32_t height;
  uint32_t byteCount;
};

// None for a format the conversions do not know.
std::optional<TileLayout> tile_layout(uint32_t gxFormat);

// floor(log2(max side)) + 1, and 1 below a side of 2.
uint32_t mip_level_limit(uint32_t width, uint32_t height);

constexpr uint32_t mip_extent(uint32_t baseExtent, uint32_t level) {
  const uint32_t extent = level < 32 ? baseExtent >> level : 0;
  return extent == 0 ? 1 : extent;
}

// Texels of the first `mipCount` levels.
uint64_t mip_chain_texels(uint32_t width, uint32_t height, uint32_t mipCount);

// Bytes of the first `mipCount` levels stored in whole tiles; none when the size does not fit 64 bits.
std::optional<uint64_t> tiled_data_size(const TileLayout& tile, uint32_t width, uint32_t height, uint32_t mipCount);
}  // namespace tessera::gfx
