// The new text of Config.toml with settings changed, planned from one reading of the file: whatever valid form the
// file holds a setting's table in, the edit sets that key where the table is and leaves every other byte as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RuntimeConfigFile {
struct Setting {
  std::string section;    // names of bare-key characters, trimmed
  std::string key;
  std::string valueText;  // a TOML value on one line
};

// The line without its comment, trimmed; '#' inside quoted strings does not start a comment.
std::string_view ConfigLineContent(std::string_view line);
// A `key = valueText` line.
std::string SettingLine(std::string_view key, std::string_view valueText);

// Adds the setting, or gives a setting of the same section and key its value.
void MergeSetting(std::vector<Setting>& settings, Setting setting);

struct SettingsEdit {
  std::optional<std::string> text;  // the whole new file, when at least one setting was taken
  struct Refusal {
    size_t setting;  // its index
    std::string reason;
  };
  std::vector<Refusal> refusals;
};

// `text` is the file's lines, each with one line feed after it; the settings are distinct. A key the file has
// keeps its place (a plain `key = value` line is replaced whole, any other spelling only has its value changed); a
// new key follows the last non-blank line of its table's header section, joins its inline table or its dotted keys,
// and a missing table is appended at the end after a blank line. The file is refused whole when the reader refuses
// it; a setting alone when its value is not a TOML value, its section is not a table or its key is a table of its
// own header.
SettingsEdit EditSettings(std::string_view text, const std::vector<Setting>& settings, const std::string& sourceName);
}  // namespace RuntimeConfigFile
