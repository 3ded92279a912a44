// The bracket scan of a TOML text: strings (basic, literal, and their multi-line forms) and comments are skipped.
#include "config/toml_nesting.h"

#include <algorithm>

namespace RuntimeConfigFile {
namespace {
// The position just past the string that starts at `start` (its first quote), or the end of the text.
size_t SkipString(std::string_view text, size_t start) {
  const char quote = text[start];
  const bool escapes = quote == '"';
  const std::string_view triple = quote == '"' ? std::string_view("\"\"\"") : std::string_view("'''");
  if (text.substr(start, 3) == triple) {
    for (size_t i = start + 3; i < text.size(); ++i) {
      if (escapes && text[i] == '\\') {
        ++i;
      } else if (text.substr(i, 3) == triple) {
        // Up to two quotes before the closing three belong to the string's text.
        size_t run = 3;
        while (run < 5 && i + run < text.size() && text[i + run] == quote) ++run;
        return i + run;
      }
    }
    return text.size();
  }
  for (size_t i = start + 1; i < text.size(); ++i) {
    if (escapes && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote || text[i] == '\n') {
      return i + 1;
    }
  }
  return text.size();
}
}  // namespace

size_t TomlNestingDepth(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = SkipString(text, i);
      continue;
    }
    if (c == '#') {
      const size_t lineEnd = text.find('\n', i);
      if (lineEnd == std::string_view::npos) break;
      i = lineEnd + 1;
      continue;
    }
    if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    if ((c == ']' || c == '}') && depth > 0) --depth;
    ++i;
  }
  return deepest;
}
}  // namespace RuntimeConfigFile
