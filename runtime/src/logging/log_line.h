// Tagged diagnostic lines on standard error, "[tag] text", each one write; and a cap on how many calls log.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

template <typename... Args>
void LogLine(std::string_view tag, fmt::format_string<Args...> format, Args&&... args) {
  fmt::memory_buffer line;
  fmt::format_to(std::back_inserter(line), "[{}] ", tag);
  fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A call logs while fewer than `firstCalls` calls came before it. Thread-safe. Every cap is registered while
// it lives, so that tests can start each case with none spent.
struct CappedLog {
  CappedLog();
  ~CappedLog();
  CappedLog(const CappedLog&) = delete;
  CappedLog& operator=(const CappedLog&) = delete;

  std::atomic<int32_t> calls{0};
  // Once past the cap the count stands still, so it never wraps back to logging.
  bool Allows(int32_t firstCalls) { return calls.load() < firstCalls && calls.fetch_add(1) < firstCalls; }
};

namespace logging_detail {
struct CappedLogRegistry {
  std::mutex mutex;
  std::vector<CappedLog*> logs;
};
inline CappedLogRegistry& Registry() {
  static CappedLogRegistry registry;
  return registry;
}
}  // namespace logging_detail

inline CappedLog::CappedLog() {
  auto& registry = logging_detail::Registry();
  std::lock_guard lock(registry.mutex);
  registry.logs.push_back(this);
}

inline CappedLog::~CappedLog() {
  auto& registry = logging_detail::Registry();
  std::lock_guard lock(registry.mutex);
  std::erase(registry.logs, this);
}

// Sets every living cap back to no calls.
inline void ResetCappedLogs() {
  auto& registry = logging_detail::Registry();
  std::lock_guard lock(registry.mutex);
  for (CappedLog* log : registry.logs) log->calls = 0;
}
