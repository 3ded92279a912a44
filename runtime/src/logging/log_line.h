// Tagged diagnostic lines on standard error, "[tag] text", each flushed; and a cap on how many calls log.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string_view>

template <typename... Args>
void LogLine(std::string_view tag, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "[{}] ", tag);
  fmt::print(stderr, format, std::forward<Args>(args)...);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// A call logs while fewer than `firstCalls` calls came before it. Thread-safe.
struct CappedLog {
  std::atomic<int32_t> calls{0};
  bool Allows(int32_t firstCalls) { return calls.fetch_add(1) < firstCalls; }
};
