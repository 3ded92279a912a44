// The fuzz targets' user-data folder and NAND root.
#include "fuzz_user_data.h"

#include <cstdlib>

#include "config/runtime_config_file.h"
#include "support/temp_folder.h"

namespace FuzzUserData {
namespace {
// Function-local statics build the folder and the NAND root once; NandRoot goes through Folder, so
// the environment variable is set before RuntimeConfigFile::Get() is called here.
struct NamedFolder {
  // The folder member is constructed before this body runs, so its path already exists.
  NamedFolder() { setenv("TORVIK_USERDATA_DIR", folder.path().c_str(), 1); }
  test_support::TempFolder folder;
};
}  // namespace

const std::filesystem::path& Folder() {
  static const NamedFolder named;
  return named.folder.path();
}

const std::filesystem::path& NandRoot() {
  static const std::filesystem::path root = [] {
    std::filesystem::path folder = Folder() / "nand";
    std::filesystem::create_directories(folder);
    RuntimeConfigFile::Get().nand_root = folder.string();
    return folder;
  }();
  return root;
}
}  // namespace FuzzUserData
