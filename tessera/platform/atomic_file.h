// Replacing a small file's contents so that a crash at any moment leaves either the old or the new contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

namespace tessera::platform {
// Writes the bytes to a new file beside the target, syncs it and renames it over the target; false with the OS
// error code, the target as it was.
bool replace_file_contents(const std::filesystem::path& target, std::span<const uint8_t> bytes, int* error);
// Removes the files beside the target that writers of it left when their process ended before the rename; those
// of a process still running stay.
void remove_stale_stages(const std::filesystem::path& target);
// The same for every target in `folder` whose file name `isTarget` accepts.
void remove_stale_stages_in(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view targetName)>& isTarget);
}  // namespace tessera::platform
