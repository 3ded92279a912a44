// The runtime key of a GX texture object: its size and format and hashes of its texels and of the palette range
// they use.
#pragma once

#include <cstdint>
#include <optional>

#include "tessera/replacement/replacement_name.h"

struct GXTexObj_;

namespace tessera::gfx::texture_replacement {
struct TextureObjectImage {
  uint32_t width;
  uint32_t height;
  uint32_t format;
  const uint8_t* data;
  uint32_t tlutSlot;
};

// The object's own fields, or those packed in its image word where they are unset.
TextureObjectImage texture_object_image(const GXTexObj_& object);
// Bytes of the base level in guest memory (whole tiles); 0 for an unknown format or a size past 32 bits.
uint64_t texture_base_level_size(uint32_t width, uint32_t height, uint32_t format);
// XXH64 of the palette entries from the smallest to the largest index the base level uses; none when the slot
// holds no palette, the palette is too short, or there are no texels.
std::optional<uint64_t> compute_referenced_tlut_hash(const TextureObjectImage& image);
// The texel hash is 0, and so is the palette hash of a paletted key, when the bytes cannot be read.
RuntimeTextureKey build_runtime_key(const GXTexObj_& object);
}  // namespace tessera::gfx::texture_replacement
