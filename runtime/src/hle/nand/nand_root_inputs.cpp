// The NAND root inputs of this process.
// TODO(config): take [paths] nand_root and the user-data directory from RuntimeConfigFile once it exists;
// until then neither a NAND root nor a disc root is configured, and the managed root sits in TORVIK_USERDATA_DIR or the XDG data folder.
#include <cstdlib>
#include <system_error>

#include "hle/nand/nand_root.h"
#include "platform/process_info.h"

namespace RuntimeNandPath {
namespace fs = std::filesystem;

namespace {
fs::path UserDataDirectory() {
  if (const char* dir = std::getenv("TORVIK_USERDATA_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') return fs::path(xdg) / "Lanternfall";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : ".") / ".local" / "share" / "Lanternfall";
}
}  // namespace

fs::path ManagedNandRootPath() { return UserDataDirectory() / "NAND"; }

NandRootInputs CurrentNandRootInputs() {
  std::error_code error;
  std::optional<fs::path> executableDirectory;
  if (std::optional<fs::path> exe = platform::ExecutablePath()) executableDirectory = exe->parent_path();
  return {std::nullopt, ManagedNandRootPath(), executableDirectory, fs::current_path(error)};
}

fs::path CurrentDvdRoot() { return {}; }
}  // namespace RuntimeNandPath
