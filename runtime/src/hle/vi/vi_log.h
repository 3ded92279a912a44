// One "[vi] " line on standard error, flushed.
#pragma once

#include <fmt/format.h>

#include <cstdio>

template <typename... Args>
void ViLog(fmt::format_string<Args...> format, Args&&... args) {
  std::fputs("[vi] ", stderr);
  fmt::print(stderr, format, std::forward<Args>(args)...);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
