// Spaces and tabs around a part of a binding text are ignored.
#pragma once

#include <string_view>

namespace BindingText {
inline std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}
}  // namespace BindingText
