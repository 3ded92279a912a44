// Reading one pad's section of "GCPadNew.ini".
#include "hle/pad/dolphin_pad_config.h"

#include <fstream>
#include <string_view>

#include "config/config_paths.h"
#include "config/config_text.h"

namespace InputExpr {
namespace {
std::string_view Trim(std::string_view text) { return RuntimeConfigFile::TrimAny(text, " \t\r\n"); }
}  // namespace

bool ReadDolphinConfig(const std::filesystem::path& path, uint32_t padNumber, ConfigPairs& pairs, std::string& device,
                       std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "could not open " + RuntimeConfigFile::PathToUtf8(path);
    return false;
  }
  const std::string header = "[GCPad" + std::to_string(padNumber) + "]";
  pairs.clear();
  device.clear();
  bool inside = false;
  bool found = false;
  std::string raw;
  while (std::getline(file, raw)) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      inside = line == header;
      found = found || inside;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inside || equals == std::string_view::npos) continue;
    const std::string key(Trim(line.substr(0, equals)));
    const std::string value(Trim(line.substr(equals + 1)));
    if (key == "Device") {
      device = value;
    } else if (!value.empty()) {
      pairs.emplace_back(key, value);
    }
  }
  if (!found) {
    error = header + " not found in " + RuntimeConfigFile::PathToUtf8(path);
    return false;
  }
  return true;
}
}  // namespace InputExpr
