// Small text helpers shared by the configuration reader and writer and the pad files.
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

// Calls each for every line of text, without its line break ("\n" or "\r\n"); a final line break starts no line.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}
}  // namespace RuntimeConfigFile
