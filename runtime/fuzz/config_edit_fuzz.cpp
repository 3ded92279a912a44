// Fuzz target: settings edited into any Config.toml text give the document the reader finds in the old text with
// exactly the settings taken changed; a setting is refused only where the old document gives it no place (its
// section not a table, its key a table of its own header), and a text the reader refuses is refused whole.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <map>
#include <string>
#include <toml.hpp>
#include <vector>

#include "config/config_setting_edit.h"
#include "config/config_text.h"
#include "config/toml_reader.h"

namespace {
using RuntimeConfigFile::Setting;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Values equal as the reader maps them; a NaN equals a NaN, so that a file holding one still compares.
bool SameValue(const toml::value& a, const toml::value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::value_t::floating:
      return (std::isnan(a.as_floating()) && std::isnan(b.as_floating())) || a.as_floating() == b.as_floating();
    case toml::value_t::string: return a.as_string().str == b.as_string().str;
    case toml::value_t::array: {
      const auto& left = a.as_array();
      const auto& right = b.as_array();
      return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), SameValue);
    }
    case toml::value_t::table: {
      const auto& left = a.as_table();
      const auto& right = b.as_table();
      if (left.size() != right.size()) return false;
      return std::all_of(left.begin(), left.end(), [&right](const auto& entry) {
        const auto other = right.find(entry.first);
        return other != right.end() && SameValue(entry.second, other->second);
      });
    }
    default: return a == b;
  }
}

std::optional<toml::value> Read(const std::string& text) {
  try {
    return RuntimeConfigFile::ReadTomlDocument(text, "fuzz.toml");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Keys the seeds hold in every form, keys they lack, and sections that are arrays or values in some of them.
const std::vector<Setting> kSettings = {
    {"video", "window_width", "1280"},  {"video", "window_height", "720"},   {"video", "show_fps", "false"},
    {"audio", "volume", "0.5"},         {"audio", "muted", "true"},          {"controller", "a", "\"x # y\""},
    {"paths", "notes", "'kept'"},       {"discord", "enabled", "true"},      {"extra", "nested", "{ a = [1, 2] }"},
    {"extra", "plain", "1"},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  RuntimeConfigFile::ForEachLine(std::string_view(reinterpret_cast<const char*>(data), size),
                                 [&text](std::string_view line) {
                                   text.append(line);
                                   text += '\n';
                                 });
  const std::optional<toml::value> old = Read(text);
  const RuntimeConfigFile::SettingsEdit edit = RuntimeConfigFile::EditSettings(text, kSettings, "fuzz.toml");
  std::map<size_t, std::string> refused;
  for (const auto& refusal : edit.refusals) refused.emplace(refusal.setting, refusal.reason);
  if (!old) {
    Require(!edit.text && refused.size() == kSettings.size());
    return 0;
  }
  toml::value expected = *old;
  for (size_t index = 0; index < kSettings.size(); ++index) {
    const Setting& setting = kSettings[index];
    const auto& root = old->as_table();
    const auto section = root.find(setting.section);
    if (refused.count(index) != 0) {
      // Refused alone, or with every other setting when the changed file would be past the reader's bounds.
      const bool pastBounds = !edit.text && refused.size() == kSettings.size() &&
                              refused.at(index).starts_with("the changed file would hold a line of more than");
      const bool noTable = section != root.end() && !section->second.is_table();
      const bool headerKey = section != root.end() && section->second.is_table() &&
                             section->second.as_table().count(setting.key) != 0 &&
                             (section->second.as_table().at(setting.key).is_table() ||
                              section->second.as_table().at(setting.key).is_array());
      // A table first named by an array of tables' header takes no header of its own later.
      const bool noHeaderAfterArray = section != root.end() && section->second.is_table() &&
                                      section->second.as_table().count(setting.key) == 0 &&
                                      !Read(text + "[" + setting.section + "]\n");
      Require(noTable || headerKey || pastBounds || noHeaderAfterArray);
      continue;
    }
    const toml::value value = Read("v = " + setting.valueText + "\n")->as_table().at("v");
    auto& table = expected.as_table()[setting.section];
    if (!table.is_table()) table = toml::table{};
    table.as_table()[setting.key] = value;
  }
  if (!edit.text) return 0;
  const std::optional<toml::value> now = Read(*edit.text);
  Require(now.has_value());
  Require(SameValue(*now, expected));
  return 0;
}
