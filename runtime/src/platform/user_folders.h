// Per-user folders of the host.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {
// The user's local application-data folder, created when missing; empty when there is none.
std::optional<std::filesystem::path> LocalApplicationDataFolder();
}  // namespace platform
