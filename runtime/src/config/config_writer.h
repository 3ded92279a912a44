// Writing settings back into "Config.toml", keeping every other line as the user left it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_setting_edit.h"

namespace RuntimeConfigFile {
// The setting with its names trimmed; none (with a line saying why) for names outside the bare-key characters
// A-Z a-z 0-9 _ - and for a value text with a line break.
std::optional<Setting> CheckedSetting(std::string_view section, std::string_view key, std::string_view valueText);
// Writes checked, distinct settings into the file at configPath with one read, one parse and one replacement; the
// snapshot is not touched. An existing file that cannot be read, and one EditSettings refuses, are left as they
// are; a setting it refuses alone is not saved while the others are. Each refusal is a line on standard error. The
// new contents replace the old ones atomically, so a failed or interrupted write leaves the previous file whole.
// True when every setting was written.
bool WriteSettingsAt(const std::filesystem::path& configPath, const std::vector<Setting>& settings);
bool WriteSettingAt(const std::filesystem::path& configPath, std::string_view section, std::string_view key,
                    std::string_view valueText);
// The text as a one-line TOML basic string, quotes included.
std::string FormatString(std::string_view text);
}  // namespace RuntimeConfigFile
