// Settings written into the file that holds them, replaced atomically.
#include "config/config_writer.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <toml.hpp>

#include "config/config_echo.h"
#include "config/config_paths.h"
#include "config/config_text.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace RuntimeConfigFile {
namespace {
// Settings pass through here on their way to disk: names and value text are checked, the whole
// file is read, EditSettings builds the new text in memory, and a single ReplaceFileContents call
// puts it in place. WriteSettingsAt does no name check of its own, so its callers pass settings
// that came from CheckedSetting, as WriteSettingAt does. No state is kept between calls, so each
// write starts from what the file holds at that moment.
bool IsBareKey(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-';
    if (!allowed) return false;
  }
  return true;
}

// The file a link names is replaced, not the link.
std::filesystem::path ReplacementTarget(const std::filesystem::path& path) {
  // With the error_code form a missing file is simply not a link, so a first write goes to the
  // path itself.
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  std::filesystem::path target = std::filesystem::canonical(path, error);
  // canonical needs an existing target; for a dangling link it fails and the given path is used.
  return error ? path : target;
}

// A setting the edit refused: the file named, why, and the setting.
void ReportRefusal(bool fileChanged, const std::string& pathText, const std::string& reason, const Setting& setting) {
  std::fprintf(stderr, "[runtime-config] %s %s%s: %s; %s.%s is not saved\n", fileChanged ? "Not saving to" : "Leaving",
               pathText.c_str(), fileChanged ? "" : " unchanged", reason.c_str(), setting.section.c_str(),
               setting.key.c_str());
}
}  // namespace

std::optional<Setting> CheckedSetting(std::string_view section, std::string_view key, std::string_view valueText) {
  // Trimming comes before the check: " video " is taken as video, while "a.b" is refused because a
  // dot would split the key in TOML.
  const std::string_view sectionName = TrimWhiteSpace(section);
  const std::string_view keyName = TrimWhiteSpace(key);
  if (!IsBareKey(sectionName) || !IsBareKey(keyName)) {
    std::fprintf(stderr, "[runtime-config] Refusing to write [%.*s] %.*s: names may hold only A-Z, a-z, 0-9, _ and -\n",
                 static_cast<int>(sectionName.size()), sectionName.data(), static_cast<int>(keyName.size()),
                 keyName.data());
    return std::nullopt;
  }
  // EditSettings would not catch this: "1\nx = 2" parses there as a valid value followed by a
  // second key, which would then land in the file.
  if (valueText.find_first_of("\r\n") != std::string_view::npos) {
    std::fprintf(stderr, "[runtime-config] Refusing to write %.*s.%.*s: the value holds a line break\n",
                 static_cast<int>(sectionName.size()), sectionName.data(), static_cast<int>(keyName.size()),
                 keyName.data());
    return std::nullopt;
  }
  return Setting{std::string(sectionName), std::string(keyName), std::string(valueText)};
}

bool WriteSettingsAt(const std::filesystem::path& configPath, const std::vector<Setting>& settings) {
  // An empty batch succeeds without reading or creating the file.
  if (settings.empty()) return true;
  const std::string pathText = PathToUtf8(configPath);
  // The lines without their carriage returns, each ended by a line feed; a missing file has none. An existing
  // file that cannot be read (or is no regular file) must not be replaced.
  std::string text;
  {
    const platform::RegularFileRead file = platform::ReadRegularFile(configPath);
    if (file.status != platform::RegularFileRead::Status::Read &&
        file.status != platform::RegularFileRead::Status::Missing) {
      for (const Setting& setting : settings) {
        std::fprintf(stderr, "[runtime-config] Unable to read %s; it is left unchanged and %s.%s is not saved\n",
                     pathText.c_str(), setting.section.c_str(), setting.key.c_str());
      }
      return false;
    }
    // The extra byte is for the line feed added when the last line has none.
    text.reserve(file.bytes.size() + 1);
    // "a = 1\r\nb = 2" becomes "a = 1\nb = 2\n", the form EditSettings requires, so a saved file
    // has plain line feeds throughout.
    ForEachLine(file.bytes, [&text](std::string_view line) {
      text.append(line);
      text += '\n';
    });
  }
  SettingsEdit edit = EditSettings(text, settings, pathText);
  // The edit owns its new text and its reasons, so the old contents can go before the write.
  text = {};
  for (const SettingsEdit::Refusal& refusal : edit.refusals) {
    ReportRefusal(edit.text.has_value(), pathText, EchoableText(refusal.reason), settings[refusal.setting]);
  }
  // No text means that every setting was refused, each already reported above.
  if (!edit.text) return false;
  std::error_code ignored;
  // A failure here needs no report of its own: without the folder the replacement below fails and
  // prints the reason.
  std::filesystem::create_directories(configPath.parent_path(), ignored);
  int error = 0;
  if (!platform::ReplaceFileContents(ReplacementTarget(configPath), *edit.text, &error)) {
    std::fprintf(stderr, "[runtime-config] Unable to write %s: %s\n", pathText.c_str(), std::strerror(error));
    return false;
  }
  // With one of three settings refused, the other two are in the file by now and the result is
  // still false.
  return edit.refusals.empty();
}

bool WriteSettingAt(const std::filesystem::path& configPath, std::string_view section, std::string_view key,
                    std::string_view valueText) {
  const std::optional<Setting> setting = CheckedSetting(section, key, valueText);
  return setting && WriteSettingsAt(configPath, {*setting});
}

// Quotes, backslashes and line breaks come out as escapes, so a text holding a line break still
// passes the check in CheckedSetting.
std::string FormatString(std::string_view text) {
  // No width limit: the library would otherwise break long or quoted text over several lines.
  const toml::value value(toml::string(std::string(text), toml::string_t::basic));
  return toml::format(value, std::numeric_limits<std::size_t>::max());
}
}  // namespace RuntimeConfigFile
