// PNG replacement textures, decoded by libpng to RGBA8.
#pragma once

#include <filesystem>
#include <optional>

#include "tessera/decoding/texture_conversion.h"
#include "tessera/replacement/image_header.h"

namespace tessera::gfx::png {
// Four 8-bit channels whatever the file's colour type and depth; none, with an error line, for a file that cannot
// be opened or decoded or whose size passes the caps of the DDS reader.
std::optional<ConvertedTexture> load_png_file(const std::filesystem::path& path);
// The size from the image header alone, with the same error lines; nothing is decoded.
std::optional<ImageHeader> read_png_header(const std::filesystem::path& path);
}  // namespace tessera::gfx::png
