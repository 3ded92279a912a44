// The user-data folder of a test whose code writes settings back: TORVIK_USERDATA_DIR names the folder for the
// scope, and what the test queued reaches the folder's Config.toml before the variable is put back.
#pragma once

#include <filesystem>
#include <string>

#include "config/settings_write_back.h"
#include "support/temp_folder.h"

namespace test_support {
class ScopedUserData {
 public:
  explicit ScopedUserData(const std::filesystem::path& folder)
      : variable_("TORVIK_USERDATA_DIR", folder.string()), config_(folder / "Config.toml") {}
  ScopedUserData(const ScopedUserData&) = delete;
  ScopedUserData& operator=(const ScopedUserData&) = delete;
  ~ScopedUserData() { RuntimeConfigFile::FlushSettings(); }

  // The folder's Config.toml, once every setting queued so far has reached it.
  const std::filesystem::path& SettledConfigFile() const {
    RuntimeConfigFile::FlushSettings();
    return config_;
  }
  std::string SettledConfigText() const { return ReadFile(SettledConfigFile()); }

 private:
  ScopedEnvironment variable_;
  std::filesystem::path config_;
};
}  // namespace test_support
