// Where the runtime keeps its per-user files, and how configured UTF-8 paths become host paths.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace RuntimeConfigFile {
// The user-data directory, decided anew on every call. Creates nothing.
// Raises std::invalid_argument "TORVIK_USERDATA_DIR must be absolute" while that variable is relative.
std::filesystem::path ApplicationDataDirectory();
// The folder holding "portable.txt" (the executable's or one of its four nearest ancestors);
// searched once per process, empty when the install is not portable.
const std::optional<std::filesystem::path>& PortableRootDirectory();
// The folder holding the running executable; empty when its path is unavailable.
std::optional<std::filesystem::path> ExecutableDirectory();
// The user-data directory / "Config.toml"; raises as ApplicationDataDirectory does.
std::filesystem::path ResolveConfigPath();

// The only conversions between configured UTF-8 text and host paths.
// Raises std::runtime_error for text that is not valid UTF-8.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);
// A relative text is joined to `base`; the result is lexically normalised.
std::filesystem::path ResolveRelativeTo(const std::filesystem::path& base, std::string_view text);
// Relative to the folder that holds "Config.toml".
std::filesystem::path ResolveRelativeToConfig(std::string_view text);

// The sources of the user-data decision, asked in order and only as far as needed.
struct UserDataSources {
  std::function<std::optional<std::string>()> environment;  // TORVIK_USERDATA_DIR
  std::function<std::optional<std::filesystem::path>()> portableRoot;
  std::function<std::optional<std::filesystem::path>()> localDataFolder;
  std::function<std::filesystem::path()> workingDirectory;
};
std::filesystem::path LocateUserDataDirectory(const UserDataSources& sources);
// The portable search from a given executable folder.
std::optional<std::filesystem::path> FindPortableRoot(const std::optional<std::filesystem::path>& executableDirectory);
}  // namespace RuntimeConfigFile

// The text of a host path in messages and disc paths: its UTF-8 form.
inline std::string HostPathText(const std::filesystem::path& path) { return RuntimeConfigFile::PathToUtf8(path); }
