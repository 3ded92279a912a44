// Loading a replacement file, its side-file levels, and uploading them as one texture.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "tessera/decoding/texture_conversion.h"
#include "tessera/frame/texture.h"
#include "tessera/replacement/image_header.h"
#include "tessera/replacement/replacement_name.h"

namespace tessera::gfx::texture_replacement {
// PNG for the extension ".png" in any case, DDS otherwise.
std::optional<ConvertedTexture> load_texture_file(const std::filesystem::path& path);
// The same file's header alone.
std::optional<ImageHeader> read_texture_header(const std::filesystem::path& path);
// The base level and every side-file level that fits, in one texture labelled after the key; null, mostly with
// a warning, when the file cannot be used.
std::shared_ptr<TextureRef> load_replacement(const RuntimeTextureKey& key, const std::filesystem::path& path);
}  // namespace tessera::gfx::texture_replacement
