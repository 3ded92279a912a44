// Block-compressed replacement textures decoded on the CPU, for devices without BC texture support.
#pragma once

#include <optional>

#include "tessera/decoding/texture_conversion.h"

namespace tessera::gfx {
// One level of BC1, BC3 or BC5 data as RGBA8Unorm (BC5 gives red, green, 0, 255); none for another format or
// data shorter than the level's blocks.
std::optional<ConvertedTexture> decode_bc_to_rgba8(const ConvertedTexture& compressed);
}  // namespace tessera::gfx
