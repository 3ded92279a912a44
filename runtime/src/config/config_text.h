// Small text helpers shared by the configuration reader and writer.
#pragma once

#include <string_view>

namespace RuntimeConfigFile {
// Space, tab, newline, vertical tab, form feed and carriage return at both ends.
inline std::string_view TrimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}
}  // namespace RuntimeConfigFile
