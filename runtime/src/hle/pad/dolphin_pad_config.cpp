// Reading one pad's section of "GCPadNew.ini".
#include "hle/pad/dolphin_pad_config.h"

#include <string_view>

#include "config/config_paths.h"
#include "config/config_text.h"
#include "hle/pad/user_text_file.h"

namespace InputExpr {
namespace {
// An emulator's pad settings are a few kilobytes.
constexpr size_t kMaxFileBytes = size_t{1} << 20;

// Returns a view into the same text. Stripping "\r" lets files with Windows line ends match the
// header and keys.
std::string_view Trim(std::string_view text) { return RuntimeConfigFile::TrimAny(text, " \t\r\n"); }
}  // namespace

bool ReadDolphinConfig(const std::filesystem::path& path, uint32_t padNumber, ConfigPairs& pairs, std::string& device,
                       std::string& error) {
  const PadFiles::UserTextFile file = PadFiles::ReadUserTextFile(path, kMaxFileBytes);
  if (!file.text) {
    const std::string name = RuntimeConfigFile::PathToUtf8(path);
    error = file.missing ? "could not open " + name : name + " " + file.problem;
    return false;
  }
  const std::string header = "[GCPad" + std::to_string(padNumber) + "]";
  // Cleared only once the file has been read, so a read failure leaves the caller's values alone,
  // while a missing section leaves them empty.
  pairs.clear();
  device.clear();
  bool inside = false;
  bool found = false;
  RuntimeConfigFile::ForEachLine(*file.text, [&](std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '[') {
      // The whole trimmed line must equal the header, so "[GCPad1]" does not match "[GCPad10]".
      // Any other section line ends the reading of pairs until the header appears again.
      inside = line == header;
      found = found || inside;
      return;
    }
    // Splits at the first "=", so an expression may itself contain one.
    const size_t equals = line.find('=');
    if (!inside || equals == std::string_view::npos) return;
    const std::string key(Trim(line.substr(0, equals)));
    const std::string value(Trim(line.substr(equals + 1)));
    if (key == "Device") {
      device = value;
    } else if (!value.empty()) {
      // Repeated keys are all kept, in file order.
      pairs.emplace_back(key, value);
    }
  });
  if (!found) {
    error = header + " not found in " + RuntimeConfigFile::PathToUtf8(path);
    return false;
  }
  return true;
}
}  // namespace InputExpr
