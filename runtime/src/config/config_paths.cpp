// User-data directory rules, the portable marker search and the path conversions.
#include "config/config_paths.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/process_info.h"
#include "platform/user_folders.h"
#include "config/utf8_validity.h"

namespace RuntimeConfigFile {
namespace {
// Decides where the per-user files live and converts configured text to paths.
// LocateUserDataDirectory tries the environment variable, the portable folder, the local data
// folder and the working directory in turn; ApplicationDataDirectory supplies the real sources,
// and the configuration path is built on its result. The decision is made again on each call, but
// the portable search runs once per process.
constexpr int kPortableSearchDepth = 5;  // the executable's folder and four ancestors

// A variable that is set but empty comes back as an empty string, which LocateUserDataDirectory
// treats like an unset one.
std::optional<std::string> UserDataEnvironment() {
  const char* value = std::getenv("TORVIK_USERDATA_DIR");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// On failure the path is empty, and the user-data directory then becomes the relative
// "Lanternfall".
std::filesystem::path WorkingDirectory() {
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::filesystem::path() : current;
}
}  // namespace

std::filesystem::path LocateUserDataDirectory(const UserDataSources& sources) {
  if (const std::optional<std::string> value = sources.environment(); value && !value->empty()) {
    std::filesystem::path named = PathFromUtf8(*value);
    // A relative value raises instead of falling through to the next source.
    if (!named.is_absolute()) throw std::invalid_argument("TORVIK_USERDATA_DIR must be absolute");
    return named;
  }
  if (const std::optional<std::filesystem::path> root = sources.portableRoot(); root && !root->empty()) {
    return *root / "UserData";
  }
  if (const std::optional<std::filesystem::path> local = sources.localDataFolder()) return *local / "Lanternfall";
  return sources.workingDirectory() / "Lanternfall";
}

std::optional<std::filesystem::path> FindPortableRoot(const std::optional<std::filesystem::path>& executableDirectory) {
  if (!executableDirectory || executableDirectory->empty()) return std::nullopt;
  std::filesystem::path candidate = *executableDirectory;
  // From /a/b/c/d/e/f the folders f, e, d, c and b are tested, and /a is not. The nearest marker
  // wins.
  for (int depth = 0; depth < kPortableSearchDepth; ++depth) {
    std::error_code error;
    // The error is ignored, so a folder that cannot be examined counts as having no marker.
    if (std::filesystem::is_regular_file(candidate / "portable.txt", error)) return candidate;
    std::filesystem::path parent = candidate.parent_path();
    // The parent of a root is the root itself, and a relative path runs out to an empty one; both
    // end the climb.
    if (parent.empty() || parent == candidate) break;
    candidate = std::move(parent);
  }
  return std::nullopt;
}

std::filesystem::path ApplicationDataDirectory() {
  return LocateUserDataDirectory({
      UserDataEnvironment,
      [] { return PortableRootDirectory(); },
      platform::LocalApplicationDataFolder,
      WorkingDirectory,
  });
}

const std::optional<std::filesystem::path>& PortableRootDirectory() {
  static const std::optional<std::filesystem::path> root = FindPortableRoot(ExecutableDirectory());
  return root;
}

std::optional<std::filesystem::path> ExecutableDirectory() {
  const std::optional<std::filesystem::path> executable = platform::ExecutablePath();
  if (!executable) return std::nullopt;
  return executable->parent_path();
}

std::filesystem::path ResolveConfigPath() { return ApplicationDataDirectory() / "Config.toml"; }

std::filesystem::path PathFromUtf8(std::string_view text) {
  if (!IsValidUtf8(text)) throw std::runtime_error("Configured path is not valid UTF-8");
  // Host paths are UTF-8 bytes here.
  return std::filesystem::path(std::string(text));
}

std::string PathToUtf8(const std::filesystem::path& path) { return path.string(); }

// An absolute text ignores the base. Normalising works on the text alone, without asking the disk
// or following links: "../x" on /u/v gives /u/x.
std::filesystem::path ResolveRelativeTo(const std::filesystem::path& base, std::string_view text) {
  std::filesystem::path path = PathFromUtf8(text);
  if (!path.is_absolute()) path = base / path;
  return path.lexically_normal();
}

std::filesystem::path ResolveRelativeToConfig(std::string_view text) {
  return ResolveRelativeTo(ResolveConfigPath().parent_path(), text);
}
}  // namespace RuntimeConfigFile
