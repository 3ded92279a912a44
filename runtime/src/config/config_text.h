// Small text helpers shared by the configuration reader and writer.
#pragma once

#include <string_view>

namespace RuntimeConfigFile {
// The characters of `blanks` at both ends.
inline std::string_view TrimAny(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Space, tab, newline, vertical tab, form feed and carriage return at both ends.
inline std::string_view TrimWhiteSpace(std::string_view text) { return TrimAny(text, " \t\n\v\f\r"); }
}  // namespace RuntimeConfigFile
