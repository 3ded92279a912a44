// The running process: its id and the path of its executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {
uint32_t CurrentProcessId();
// Full path of the running executable; empty when the system cannot tell.
std::optional<std::filesystem::path> ExecutablePath();
}  // namespace platform
