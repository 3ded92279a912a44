// Writing single settings back into "Config.toml", keeping every other line as the user left it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace RuntimeConfigFile {
// Rewrites [section] key = valueText in the file of ResolveConfigPath; the snapshot is not touched.
// Refused (false, with a message) for names outside the bare-key characters A-Z a-z 0-9 _ -, a value
// text with a line break, an existing file that cannot be read, and a change EditSetting refuses (a
// file the reader refuses, a section that is not a table); the file is then left as it is. The new
// contents, read back before they are taken, replace the old ones atomically, so a failed or
// interrupted write leaves the previous file whole.
bool WriteSetting(std::string_view section, std::string_view key, std::string_view valueText);
bool WriteSettingAt(const std::filesystem::path& configPath, std::string_view section, std::string_view key,
                    std::string_view valueText);
// The text as a one-line TOML basic string, quotes included.
std::string FormatString(std::string_view text);

// The line without its comment, trimmed; '#' inside quoted strings does not start a comment.
std::string_view ConfigLineContent(std::string_view line);
// Replaces the key's line inside the section, or inserts it after the section's last non-blank line,
// or appends the section at the end. Names are taken trimmed.
void ApplySetting(std::vector<std::string>& lines, std::string_view section, std::string_view key,
                  std::string_view valueText);
// The pieces of that edit: a `key = valueText` line; the line inserted after the last non-blank line of the
// section whose header is lines[header] and which ends before lines[end], never before the line after the header;
// the section appended at the end after a blank line, with that one line.
std::string SettingLine(std::string_view key, std::string_view valueText);
void InsertIntoSection(std::vector<std::string>& lines, size_t header, size_t end, std::string line);
void AppendSection(std::vector<std::string>& lines, std::string_view section, std::string line);
}  // namespace RuntimeConfigFile
