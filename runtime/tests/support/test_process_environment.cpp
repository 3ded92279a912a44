// Every test process runs headless, keeps its user data in a temporary folder and has the host exception
// handler installed before any guest memory is mapped, as Brackenhold itself does. The per-user data folder
// points into the temporary folder too, so a test that drops TORVIK_USERDATA_DIR never reaches $HOME.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "diagnostics/host_fault_logger.h"
#include "platform/message_box.h"

namespace {
struct TestProcessEnvironment {
  TestProcessEnvironment() {
    setenv(platform::kHeadlessVariable, "1", 1);
    if (std::getenv("TORVIK_USERDATA_DIR") == nullptr) {
      const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
      const std::filesystem::path folder =
          std::filesystem::temp_directory_path() / ("brackenhold_tests_" + std::to_string(stamp));
      std::filesystem::create_directories(folder);
      setenv("TORVIK_USERDATA_DIR", folder.c_str(), 1);
      setenv("XDG_DATA_HOME", (folder / "xdg-data").c_str(), 1);
      ownedFolder = folder;  // death-test children inherit the variables and leave the folder alone
      ownerPid = getpid();
    }
    InstallHostExceptionHandlers();
  }
  ~TestProcessEnvironment() {
    std::error_code error;
    // A forked death-test child that calls exit() runs this too; the folder is its parent's.
    if (!ownedFolder.empty() && getpid() == ownerPid) std::filesystem::remove_all(ownedFolder, error);
  }
  std::filesystem::path ownedFolder;
  pid_t ownerPid = 0;
};
const TestProcessEnvironment g_testProcessEnvironment;
}  // namespace
