// Replacing a small file's contents so that a crash at any moment leaves either the old or the new contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace tessera::platform {
// Writes the bytes to a new file beside the target, syncs it and renames it over the target; false with the OS
// error code, the target as it was.
bool replace_file_contents(const std::filesystem::path& target, std::span<const uint8_t> bytes, int* error);
}  // namespace tessera::platform
