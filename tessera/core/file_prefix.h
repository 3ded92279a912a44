// Reading at most a given number of bytes of a small file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tessera {
// Empty when the file cannot be opened; a longer file gives its first maxBytes bytes.
std::optional<std::vector<uint8_t>> read_file_prefix(const std::filesystem::path& path, size_t maxBytes);
}  // namespace tessera
