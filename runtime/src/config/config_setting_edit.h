// The new text of Config.toml with one setting changed, checked by reading it back: whatever valid form the file
// holds the setting's table in, the edit sets that one key and leaves every other value as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RuntimeConfigFile {
struct SettingEdit {
  std::optional<std::string> text;  // the whole new file, one line feed after each line
  std::string refusal;              // why there is none
};

// `lines` are the file's lines without their line breaks; `valueText` is a TOML value. The line rewrite of
// ApplySetting is taken when the reader finds exactly the intended change in it; otherwise the value is changed
// where the file holds it (a quoted or dotted key, an inline table, a header written another way). A file the
// reader refuses, a section that is not a table and a change no edit makes alone are refused.
SettingEdit EditSetting(const std::vector<std::string>& lines, std::string_view section, std::string_view key,
                        std::string_view valueText, const std::string& sourceName);
}  // namespace RuntimeConfigFile
