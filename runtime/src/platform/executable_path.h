// Where the running executable lives.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {
// The running executable's folder; empty when the OS cannot tell.
std::optional<std::filesystem::path> ExecutableDirectory();
}  // namespace platform
