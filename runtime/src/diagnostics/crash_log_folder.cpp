// The run's log folder under "Logs" in the user-data directory, until the run-log module provides it.
#include "diagnostics/crash_log_folder.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

namespace RuntimeCrash {
namespace {
// Chooses a data directory from the environment, makes one folder for this process below it and
// hands the same path to each caller. The two override variables count only when they hold an
// absolute path; a relative one falls through to the next choice. A failed creation is kept too:
// later calls get the same empty path without a new attempt.
std::filesystem::path UserDataDirectory() {
  if (const char* dir = std::getenv("TORVIK_USERDATA_DIR"); dir != nullptr && dir[0] == '/') return dir;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::filesystem::path(data) / "Lanternfall";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local/share/Lanternfall";
}

std::filesystem::path MakeFolder() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The process id keeps two runs that start within the same second in separate folders.
  std::filesystem::path folder =
      UserDataDirectory() / "Logs" / ("base_" + std::to_string(seconds) + "_pid" + std::to_string(getpid()));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return error ? std::filesystem::path() : folder;
}
}  // namespace

std::filesystem::path CrashLogFolder() {
  static const std::filesystem::path folder = MakeFolder();
  return folder;
}
}  // namespace RuntimeCrash
