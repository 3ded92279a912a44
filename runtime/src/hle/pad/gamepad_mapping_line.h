// One SDL gamepad mapping line: GUID, device name, then key:source fields, usually ended by a comma.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace GamepadMapping {
struct Line {
  std::string guid;
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;  // in line order
  bool trailingComma = true;
};

// None for text without a GUID and a name field, or with a field that has no ":".
std::optional<Line> Parse(std::string_view text);
std::string Format(const Line& line);
// The device name as a mapping line may carry it: commas and control characters become spaces.
std::string SafeName(std::string_view name);
}  // namespace GamepadMapping
