// Linux per-user folders: $XDG_DATA_HOME, else ~/.local/share.
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace platform {
namespace {
// The XDG rules ignore relative values.
std::optional<std::filesystem::path> AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Checking the first character also rejects an empty value.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// Prefers HOME and falls back to the user database when it is unset or relative.
std::optional<std::filesystem::path> HomeDirectory() {
  if (auto home = AbsoluteFromEnvironment("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with found left null, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  // pw_dir points into buffer, so the path copies it before returning.
  return std::filesystem::path(found->pw_dir);
}
}  // namespace

std::optional<std::filesystem::path> LocalApplicationDataFolder() {
  std::optional<std::filesystem::path> folder = AbsoluteFromEnvironment("XDG_DATA_HOME");
  if (!folder) {
    const std::optional<std::filesystem::path> home = HomeDirectory();
    if (!home) return std::nullopt;
    // HOME=/home/user gives /home/user/.local/share.
    folder = *home / ".local" / "share";
  }
  std::error_code error;
  // Creates missing parents too; a folder that already exists is not an error.
  std::filesystem::create_directories(*folder, error);
  if (error || !std::filesystem::is_directory(*folder, error)) return std::nullopt;
  return folder;
}
}  // namespace platform
