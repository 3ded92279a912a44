// The room left on the file system that holds a folder.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {
// The bytes an unprivileged writer may still add there; false with the OS error code.
bool AvailableBytes(const std::filesystem::path& folder, uint64_t* byteCount, int* error);
}  // namespace platform
