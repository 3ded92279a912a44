// The NAND root inputs of this process, from Config.toml and the process's folders.
#include <system_error>

#include "config/config_paths.h"
#include "config/runtime_config_file.h"
#include "hle/nand/nand_root.h"

namespace RuntimeNandPath {
namespace fs = std::filesystem;

// Collects what the root resolution needs from the configuration and the process's folders.
fs::path ManagedNandRootPath() { return RuntimeConfigFile::ApplicationDataDirectory() / "NAND"; }

NandRootInputs CurrentNandRootInputs() {
  NandRootInputs inputs{std::nullopt, ManagedNandRootPath(), RuntimeConfigFile::ExecutableDirectory(), {}};
  const std::optional<std::string>& configured = RuntimeConfigFile::Get().nand_root;
  // An empty string counts as unset and so leads to the managed root.
  if (configured && !configured->empty()) inputs.configuredRoot = RuntimeConfigFile::ResolveRelativeToConfig(*configured);
  std::error_code error;
  // On failure this gives an empty path, with which BootstrapPayloadPath skips the working
  // directory.
  inputs.workingDirectory = fs::current_path(error);
  return inputs;
}

fs::path CurrentDvdRoot() { return RuntimeConfigFile::ResolvedDvdRoot(); }
}  // namespace RuntimeNandPath
