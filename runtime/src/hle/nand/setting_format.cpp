// The console settings file format.
#include "hle/nand/setting_format.h"

#include <algorithm>

namespace RuntimeNandSettings {
namespace {
bool LengthIn(const SettingsMap& settings, std::string_view key, size_t low, size_t high, const std::string** value) {
  auto found = settings.find(key);
  if (found == settings.end() || found->second.size() < low || found->second.size() > high) return false;
  *value = &found->second;
  return true;
}

// Scrambles `line` into `out` at `position`; false when a stored byte would come out as zero.
bool EncodeLineAt(std::string_view line, size_t position, FileBytes& out) {
  for (size_t i = 0; i < line.size(); ++i) {
    const uint8_t stored = static_cast<uint8_t>(line[i]) ^ ScrambleKeyByte(position + i);
    if (stored == 0) return false;
    out[position + i] = stored;
  }
  return true;
}
}  // namespace

std::string DecodeText(std::span<const uint8_t> stored) {
  std::string text;
  for (size_t i = 0; i < stored.size(); ++i) {
    const char plain = static_cast<char>(stored[i] ^ ScrambleKeyByte(i));
    if (plain == '\0') break;
    if (plain != '\r') text.push_back(plain);
  }
  return text;
}

SettingsMap ParseEntries(std::string_view text) {
  SettingsMap settings;
  while (true) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos && equals != 0) {
      settings.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return settings;
}

bool HasIdentity(const SettingsMap& settings) {
  const std::string* value = nullptr;
  if (!LengthIn(settings, "SERNO", 1, 9, &value)) return false;
  if (!std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  if (std::all_of(value->begin(), value->end(), [](char c) { return c == '0'; })) return false;
  return LengthIn(settings, "CODE", 1, 5, &value) && LengthIn(settings, "AREA", 1, 3, &value) &&
         LengthIn(settings, "GAME", 1, 2, &value);
}

std::string GenerateSerial(int64_t seconds) {
  if (seconds < 0) return {};
  std::string digits = std::to_string(seconds % 1'000'000'000);
  return std::string(9 - digits.size(), '0') + digits;
}

std::optional<FileBytes> EncodeNew(std::string_view serial) {
  const SettingsMap identity{{"SERNO", std::string(serial)}, {"CODE", "LEH"}, {"AREA", "EUR"}, {"GAME", "EU"}};
  if (!HasIdentity(identity)) return std::nullopt;
  const std::string lines[] = {"AREA=EUR\r\n", "MODEL=RVL-001(EUR)\r\n", "DVD=0\r\n", "MPCH=0x7FFE\r\n",
                               "CODE=LEH\r\n", "SERNO=" + std::string(serial) + "\r\n", "VIDEO=PAL\r\n", "GAME=EU\r\n"};
  FileBytes out{};
  size_t position = 0;
  for (const std::string& line : lines) {
    while (true) {
      if (position + line.size() > kFileBytes) return std::nullopt;
      if (EncodeLineAt(line, position, out)) break;
      // A stored zero would end the text early for some readers: an empty line moves the text on by one key step.
      out[position] = static_cast<uint8_t>('\n') ^ ScrambleKeyByte(position);
      ++position;
    }
    position += line.size();
  }
  // The tail stores plain zeros, so a reader stops right after the last line instead of decoding key bytes.
  for (size_t i = position; i < kFileBytes; ++i) out[i] = ScrambleKeyByte(i);
  return out;
}
}  // namespace RuntimeNandSettings
