// The one-time start-up line naming the configuration file and what it set.
#include <fmt/format.h>

#include <cstdio>

#include "config/config_echo.h"
#include "config/config_paths.h"
#include "config/config_setters.h"
#include "config/runtime_config_file.h"

namespace RuntimeConfigFile {
namespace {
// Builds and prints the start-up line about the configuration. FormatLoadedConfigReport works from
// its arguments alone and appends a chosen set of settings, leaving out those that are unset.
// LogLoadedConfig supplies the shared record and the state of the file, and prints once per
// process.
const char* Word(bool value) { return value ? "true" : "false"; }

// Tests whether the setting is present, not its value, so an explicit false is shown.
void AddFlag(std::string& line, std::string_view name, const std::optional<bool>& value) {
  if (value) line += fmt::format(" {}={}", name, Word(*value));
}

void AddText(std::string& line, std::string_view name, const std::optional<std::string>& value) {
  if (value) line += fmt::format(" {}={}", name, EchoableText(*value));
}
}  // namespace

// A missing file or an unread reason ends the line early with no settings listed. A loaded one may
// read "[runtime-config] /u/Config.toml loaded widescreen=true window=1280x0".
std::string FormatLoadedConfigReport(const std::string& configPathUtf8, bool fileExists,
                                     const RuntimeUserConfig& config, std::string_view unreadReason) {
  std::string line = "[runtime-config] " + configPathUtf8;
  if (!fileExists) return line + " not found; using built-in defaults";
  if (!unreadReason.empty()) return line + " " + std::string(unreadReason) + "; using built-in defaults";
  line += " loaded";
  AddFlag(line, "widescreen", config.widescreen);
  if (config.window_width || config.window_height) {
    // A 0 marks the dimension that was not set; the parser refuses 0 as a size, so the two cannot
    // be confused.
    line += fmt::format(" window={}x{}", config.window_width.value_or(0), config.window_height.value_or(0));
  }
  if (config.resolution_multiplier) {
    line += " resolution_multiplier=" + FormatSettingFloat(*config.resolution_multiplier);
  }
  AddText(line, "dvd_root", config.dvd_root);
  AddText(line, "graphics_api", config.graphics_api);
  if (config.frame_interpolation_fps) {
    line += fmt::format(" frame_interpolation_fps={}", *config.frame_interpolation_fps);
  }
  AddFlag(line, "skip_unready_pipelines", config.skip_unready_pipelines);
  AddFlag(line, "disable_copy_filter", config.disable_copy_filter);
  AddFlag(line, "show_fps", config.show_fps);
  AddFlag(line, "texture_replacements", config.texture_replacements);
  AddFlag(line, "texture_dumps", config.texture_dumps);
  if (config.volume) line += " audio_volume=" + FormatSettingFloat(*config.volume);
  AddFlag(line, "audio_muted", config.muted);
  AddFlag(line, "network_enabled", config.network_enabled);
  AddFlag(line, "discord_enabled", config.discord_enabled);
  AddText(line, "nand_root", config.nand_root);
  AddText(line, "gildercrest_root", config.gildercrest_root);
  return line;
}

void LogLoadedConfig() {
  static const bool logged = [] {
    // Get comes first because its first call may create the file; looking at the disk before that
    // could report a file as not found that exists a moment later.
    const RuntimeUserConfig& config = Get();
    const std::filesystem::path path = ResolveConfigPath();
    // Read again only for its status. The settings shown come from the record already loaded, even
    // if the file has changed since.
    const platform::RegularFileRead file = platform::ReadRegularFile(path);
    const bool exists = file.status != platform::RegularFileRead::Status::Missing;
    const std::string line = FormatLoadedConfigReport(PathToUtf8(path), exists, config, UnreadConfigReason(file));
    std::fprintf(stdout, "%s\n", line.c_str());
    // Output to a pipe or file is usually buffered, so the line is pushed out at once.
    std::fflush(stdout);
    return true;
  }();
  (void)logged;
}
}  // namespace RuntimeConfigFile
