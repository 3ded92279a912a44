// Splitting and joining SDL gamepad mapping lines.
#include "hle/pad/gamepad_mapping_line.h"

namespace GamepadMapping {
// Splits a mapping line at its commas into GUID, name and key:source fields, and joins them again.
// Format rebuilds exactly the text that Parse accepted, because field order and the trailing comma
// are kept.
std::optional<Line> Parse(std::string_view text) {
  Line line;
  line.trailingComma = !text.empty() && text.back() == ',';
  // Otherwise the split would end in an empty part, which has no colon and would reject the line.
  if (line.trailingComma) text.remove_suffix(1);
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 2 || parts[0].empty()) return std::nullopt;
  line.guid = parts[0];
  line.name = parts[1];
  for (size_t i = 2; i < parts.size(); ++i) {
    const size_t colon = parts[i].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    line.fields.emplace_back(parts[i].substr(0, colon), parts[i].substr(colon + 1));
  }
  return line;
}

std::string Format(const Line& line) {
  std::string text = line.guid + "," + line.name;
  for (const auto& [key, source] : line.fields) text += "," + key + ":" + source;
  if (line.trailingComma) text += ",";
  return text;
}

std::string SafeName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    // Without the cast, UTF-8 bytes from 0x80 up could be negative where char is signed and would
    // be replaced as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == ',' || byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return safe;
}
}  // namespace GamepadMapping
