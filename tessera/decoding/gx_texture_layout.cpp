// Tile geometry and mip chain sizes of GX textures in guest memory.
#include "tessera/decoding/gx_texture_layout.h"

#include <algorithm>
#include <bit>

#include "tessera/decoding/gx_texture_format.h"

namespace tessera::gfx {
// Works out how much room a GX mip chain takes, both as stored and as decoded. tile_layout gives
// the tile of a format, tiled_data_size rounds each level up to whole tiles of it, and
// mip_chain_texels counts the bare texels. Both sums take their sides from mip_extent, which never
// goes below 1.
std::optional<TileLayout> tile_layout(uint32_t gxFormat) {
  switch (gxFormat) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR: return TileLayout{8, 8, 32};
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
    case GX_TF_Z8: return TileLayout{8, 4, 32};
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_C14X2:
    case GX_TF_Z16: return TileLayout{4, 4, 32};
    case GX_TF_RGBA8:
    case GX_TF_Z24X8: return TileLayout{4, 4, 64};
    case GX_TF_R8_PC: return TileLayout{1, 1, 1};
    case GX_TF_RGBA8_PC: return TileLayout{1, 1, 4};
    default: return std::nullopt;
  }
}

// The bit width counts the halvings down to 1, plus the base level: 640 x 480 gives 10.
uint32_t mip_level_limit(uint32_t width, uint32_t height) {
  return static_cast<uint32_t>(std::bit_width(std::max({width, height, 1u})));
}

uint64_t mip_chain_texels(uint32_t width, uint32_t height, uint32_t mipCount) {
  uint64_t texels = 0;
  for (uint32_t level = 0; level < mipCount; ++level) {
    texels += uint64_t{mip_extent(width, level)} * mip_extent(height, level);
  }
  return texels;
}

std::optional<uint64_t> tiled_data_size(const TileLayout& tile, uint32_t width, uint32_t height, uint32_t mipCount) {
  uint64_t total = 0;
  for (uint32_t level = 0; level < mipCount; ++level) {
    // Rounds up to whole tiles: 10 texels in tiles of 8 take (10 + 7) / 8 = 2. Widening to 64 bits
    // first keeps the addition from wrapping.
    const uint64_t across = (uint64_t{mip_extent(width, level)} + tile.width - 1) / tile.width;
    const uint64_t down = (uint64_t{mip_extent(height, level)} + tile.height - 1) / tile.height;
    uint64_t levelBytes = 0;
    // The tile counts each fit 32 bits, so their product cannot overflow; the byte factor and the
    // running total can.
    if (__builtin_mul_overflow(across * down, uint64_t{tile.byteCount}, &levelBytes) ||
        __builtin_add_overflow(total, levelBytes, &total)) {
      return std::nullopt;
    }
  }
  return total;
}
}  // namespace tessera::gfx
