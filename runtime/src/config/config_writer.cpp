// The line-based rewrite of one key, and the atomic replacement of the file that holds it.
#include "config/config_writer.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <toml.hpp>

#include "config/config_echo.h"
#include "config/config_paths.h"
#include "config/config_setting_edit.h"
#include "config/config_text.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace RuntimeConfigFile {
namespace {
constexpr size_t kNotFound = std::numeric_limits<size_t>::max();

bool IsSectionHeader(std::string_view content) {
  return content.size() >= 2 && content.front() == '[' && content.back() == ']';
}

std::string_view SectionName(std::string_view header) {
  return TrimWhiteSpace(header.substr(1, header.size() - 2));
}

bool IsBareKey(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-';
    if (!allowed) return false;
  }
  return true;
}

enum class ReadResult { Read, Missing, Unreadable };

// A missing file reads as no lines; an existing one that cannot be read (or is no regular file) must not be
// replaced.
ReadResult ReadLines(const std::filesystem::path& path, std::vector<std::string>& lines) {
  const platform::RegularFileRead file = platform::ReadRegularFile(path);
  if (file.status == platform::RegularFileRead::Status::Missing) return ReadResult::Missing;
  if (file.status != platform::RegularFileRead::Status::Read) return ReadResult::Unreadable;
  ForEachLine(file.bytes, [&lines](std::string_view line) { lines.emplace_back(line); });
  return ReadResult::Read;
}

// The file a link names is replaced, not the link.
std::filesystem::path ReplacementTarget(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? path : target;
}
}  // namespace

std::string_view ConfigLineContent(std::string_view line) {
  bool inDouble = false;
  bool inSingle = false;
  bool escaped = false;
  size_t end = line.size();
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (escaped) {
      escaped = false;
    } else if (inDouble && c == '\\') {
      escaped = true;
    } else if (!inDouble && c == '\'') {
      inSingle = !inSingle;
    } else if (!inSingle && c == '"') {
      inDouble = !inDouble;
    } else if (c == '#' && !inDouble && !inSingle) {
      end = i;
      break;
    }
  }
  return TrimWhiteSpace(line.substr(0, end));
}

void ApplySetting(std::vector<std::string>& lines, std::string_view section, std::string_view key,
                  std::string_view valueText) {
  section = TrimWhiteSpace(section);
  key = TrimWhiteSpace(key);
  size_t start = kNotFound;
  size_t end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view content = ConfigLineContent(lines[i]);
    if (!IsSectionHeader(content)) continue;
    if (start == kNotFound) {
      if (SectionName(content) == section) start = i;
    } else {
      end = i;
      break;
    }
  }
  std::string newLine = SettingLine(key, valueText);

  if (start == kNotFound) {
    AppendSection(lines, section, std::move(newLine));
    return;
  }
  for (size_t i = start + 1; i < end; ++i) {
    const std::string_view content = ConfigLineContent(lines[i]);
    const size_t equals = content.find('=');
    if (equals != std::string_view::npos && TrimWhiteSpace(content.substr(0, equals)) == key) {
      lines[i] = std::move(newLine);
      return;
    }
  }
  InsertIntoSection(lines, start, end, std::move(newLine));
}

std::string SettingLine(std::string_view key, std::string_view valueText) {
  return std::string(key) + " = " + std::string(valueText);
}

void InsertIntoSection(std::vector<std::string>& lines, size_t header, size_t end, std::string line) {
  size_t at = end;
  while (at > header + 1 && TrimWhiteSpace(lines[at - 1]).empty()) --at;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void AppendSection(std::vector<std::string>& lines, std::string_view section, std::string line) {
  if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
  lines.push_back("[" + std::string(section) + "]");
  lines.push_back(std::move(line));
}

bool WriteSetting(std::string_view section, std::string_view key, std::string_view valueText) {
  std::filesystem::path path;
  try {
    path = ResolveConfigPath();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[runtime-config] Unable to write settings: %s\n", error.what());
    return false;
  }
  return WriteSettingAt(path, section, key, valueText);
}

bool WriteSettingAt(const std::filesystem::path& configPath, std::string_view section, std::string_view key,
                    std::string_view valueText) {
  const std::string_view sectionName = TrimWhiteSpace(section);
  const std::string_view keyName = TrimWhiteSpace(key);
  const std::string pathText = PathToUtf8(configPath);
  if (!IsBareKey(sectionName) || !IsBareKey(keyName)) {
    std::fprintf(stderr, "[runtime-config] Refusing to write [%.*s] %.*s: names may hold only A-Z, a-z, 0-9, _ and -\n",
                 static_cast<int>(sectionName.size()), sectionName.data(), static_cast<int>(keyName.size()),
                 keyName.data());
    return false;
  }
  if (valueText.find_first_of("\r\n") != std::string_view::npos) {
    std::fprintf(stderr, "[runtime-config] Refusing to write %.*s.%.*s: the value holds a line break\n",
                 static_cast<int>(sectionName.size()), sectionName.data(), static_cast<int>(keyName.size()),
                 keyName.data());
    return false;
  }

  std::vector<std::string> lines;
  if (ReadLines(configPath, lines) == ReadResult::Unreadable) {
    std::fprintf(stderr, "[runtime-config] Unable to read %s; it is left unchanged and %.*s.%.*s is not saved\n",
                 pathText.c_str(), static_cast<int>(sectionName.size()), sectionName.data(),
                 static_cast<int>(keyName.size()), keyName.data());
    return false;
  }
  const SettingEdit edit = EditSetting(lines, sectionName, keyName, valueText, pathText);
  if (!edit.text) {
    std::fprintf(stderr, "[runtime-config] Leaving %s unchanged: %s; %.*s.%.*s is not saved\n", pathText.c_str(),
                 EchoableText(edit.refusal).c_str(), static_cast<int>(sectionName.size()), sectionName.data(),
                 static_cast<int>(keyName.size()), keyName.data());
    return false;
  }
  std::error_code ignored;
  std::filesystem::create_directories(configPath.parent_path(), ignored);
  int error = 0;
  if (!platform::ReplaceFileContents(ReplacementTarget(configPath), *edit.text, &error)) {
    std::fprintf(stderr, "[runtime-config] Unable to write %s: %s\n", pathText.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

std::string FormatString(std::string_view text) {
  // No width limit: the library would otherwise break long or quoted text over several lines.
  const toml::value value(toml::string(std::string(text), toml::string_t::basic));
  return toml::format(value, std::numeric_limits<std::size_t>::max());
}
}  // namespace RuntimeConfigFile
