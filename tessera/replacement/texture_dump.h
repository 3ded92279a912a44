// Dumps of game textures as RGBA8 DDS files named for replacement.
#pragma once

#include <filesystem>

#include "tessera/replacement/replacement_key.h"

namespace tessera::gfx::texture_replacement {
// The base level decoded to RGBA8 (paletted textures only with a palette loaded in their slot) into
// `folder` / the key's name. False when nothing was written.
bool dump_editable_texture_dds(const TextureObjectImage& image, const RuntimeTextureKey& key,
                               const std::filesystem::path& folder);
}  // namespace tessera::gfx::texture_replacement
