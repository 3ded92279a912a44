// Creating, loading and holding the configuration snapshot, and the accessors over it.
#include <cstdio>
#include <sstream>
#include <system_error>

#include "config/config_paths.h"
#include "config/default_config_text.h"
#include "config/runtime_config_file.h"
#include "platform/atomic_file.h"
#include "platform/durable_file.h"

namespace RuntimeConfigFile {
// Loads the configuration once and answers questions about it. The first call to Get resolves the
// path, writes the default text if nothing is there, reads the file and parses it; the accessors
// below then read that same record. Get hands out a mutable reference, so a change made through it
// is seen by later accessor calls. If loading raises, the static stays unset and the next call
// tries again.
RuntimeUserConfig& Get() {
  static RuntimeUserConfig config = LoadConfigFile();
  return config;
}

RuntimeUserConfig LoadConfigFile() { return LoadConfigFileAt(ResolveConfigPath()); }

RuntimeUserConfig LoadConfigFileAt(const std::filesystem::path& configPath) {
  EnsureConfigFileAt(configPath);
  platform::RegularFileRead file = platform::ReadRegularFile(configPath);
  if (file.status != platform::RegularFileRead::Status::Read) {
    // Statuses without wording, a missing file among them, fall back to the defaults in silence.
    if (const std::string reason = UnreadConfigReason(file); !reason.empty()) {
      std::fprintf(stderr, "[runtime-config] %s %s; using built-in defaults\n", PathToUtf8(configPath).c_str(),
                   reason.c_str());
    }
    return {};
  }
  // The bytes as they are: line ends reach the TOML reader unchanged.
  std::istringstream input(std::move(file.bytes));
  return ParseConfig(input, PathToUtf8(configPath));
}

std::string UnreadConfigReason(const platform::RegularFileRead& file) {
  switch (file.status) {
    case platform::RegularFileRead::Status::NotRegular: return "is not a file";
    case platform::RegularFileRead::Status::Failed: return "could not be read (" + platform::ErrorText(file.error) + ")";
    default: return {};
  }
}

void EnsureConfigFile() { EnsureConfigFileAt(ResolveConfigPath()); }

void EnsureConfigFileAt(const std::filesystem::path& configPath) {
  std::error_code error;
  std::filesystem::create_directories(configPath.parent_path(), error);
  if (error) return;
  platform::RemoveStagedLeftovers(configPath);
  // Only a name that is certainly free gets the default text; anything already there is the user's.
  const std::filesystem::file_status status = std::filesystem::symlink_status(configPath, error);
  // symlink_status does not follow links, so a dangling link counts as present. A failed query
  // gives a type other than not_found and so also leaves the path alone.
  if (status.type() != std::filesystem::file_type::not_found) return;
  int writeError = 0;
  platform::ReplaceFileContents(configPath, kDefaultConfigText, &writeError);
}

// The map is keyed by the whole TOML key, so fullKeyName includes the "expr_" prefix.
std::string ControllerExpression(const std::string& fullKeyName) {
  const RuntimeUserConfig& config = Get();
  const auto entry = config.expressions.find(fullKeyName);
  return entry == config.expressions.end() ? std::string() : entry->second;
}

bool DiscordPresenceEnabled(bool fallback) { return Get().discord_enabled.value_or(fallback); }

bool WindowPosition(int32_t& x, int32_t& y) {
  const RuntimeUserConfig& config = Get();
  // One coordinate alone is not a position; x and y are then left as they were.
  if (!config.window_x || !config.window_y) return false;
  x = *config.window_x;
  y = *config.window_y;
  return true;
}

// A relative dvd_root counts from the folder of "Config.toml", not from the working directory.
std::filesystem::path ResolvedDvdRoot() {
  const RuntimeUserConfig& config = Get();
  if (!config.dvd_root || config.dvd_root->empty()) return {};
  return ResolveRelativeToConfig(*config.dvd_root);
}
}  // namespace RuntimeConfigFile
