// Bridge warnings that a guest can repeat on every call: the first few of each cause, then one line saying that
// further ones are not shown. Each line leaves in one write.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "logging/log_line.h"
#include "memory/access_violation.h"

namespace GxBridge {
inline constexpr int32_t kCappedWarningsShown = 8;

struct CappedWarning {
  explicit CappedWarning(const char* cause_) : cause(cause_) {}
  const char* cause;  // names the cause in the last line
  CappedLog log;
};

template <typename... Args>
void WarnCapped(CappedWarning& warning, fmt::format_string<Args...> format, Args&&... args) {
  // Once past the cap the count stays put, so that it never wraps round to showing lines again.
  if (warning.log.calls.load(std::memory_order_relaxed) > kCappedWarningsShown) return;
  const int32_t seen = warning.log.calls.fetch_add(1);
  if (seen < kCappedWarningsShown) {
    LogLine("gx", format, std::forward<Args>(args)...);
  } else if (seen == kCappedWarningsShown) {
    LogLine("gx", "{}: further warnings of this kind are not shown", warning.cause);
  }
}

// "context: memory error at 0x<addr> (<reason>)", capped as above.
inline void WarnMemoryError(CappedWarning& warning, std::string_view context, const Memory::AccessViolation& error) {
  WarnCapped(warning, "{}: memory error at 0x{:x} ({})", context, error.address, error.reason);
}
}  // namespace GxBridge
