// The benchmarks keep their user data in a temporary folder: the runtime's static initialisation already reads
// Config.toml (and creates it where missing), so the variable is set before that runs.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {
struct BenchUserDataFolder {
  BenchUserDataFolder() {
    if (std::getenv("TORVIK_USERDATA_DIR") != nullptr) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "brackenhold-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    ::setenv("TORVIK_USERDATA_DIR", folder.c_str(), 1);
  }
  ~BenchUserDataFolder() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
};
// Before the layer connections (900) and the registrations (1000 and up).
__attribute__((init_priority(800))) BenchUserDataFolder g_benchUserDataFolder;
}  // namespace
