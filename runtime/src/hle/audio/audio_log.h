// The audio area's lines on standard error: "[audio] " and the text, flushed.
#pragma once

#include <cstdio>
#include <string_view>

namespace AudioLog {
inline void Line(std::string_view text) {
  std::fprintf(stderr, "[audio] %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}
// "[audio] place: text", the form of the AI and time-step failures.
inline void Failure(const char* place, const char* text) {
  std::fprintf(stderr, "[audio] %s: %s\n", place, text);
  std::fflush(stderr);
}
}  // namespace AudioLog
