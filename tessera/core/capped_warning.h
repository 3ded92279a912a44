// Warnings that outside input can repeat without end: printed a bounded number of times per cause.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "tessera/core/logging.h"

namespace tessera {
// Every cap is registered while it lives, so that tests can start each case with none spent.
struct WarningCap {
  static constexpr uint32_t kLimit = 64;
  explicit WarningCap(const char* cause, uint32_t limit = kLimit);
  ~WarningCap();
  WarningCap(const WarningCap&) = delete;
  WarningCap& operator=(const WarningCap&) = delete;

  // The number of calls before this one; once past the limit the count stands still, so it never wraps.
  uint32_t take() {
    const uint32_t seen = count.load(std::memory_order_relaxed);
    return seen > limit ? seen : count.fetch_add(1, std::memory_order_relaxed);
  }
  // True for the first `limit` calls; for warnings whose own text says that further ones are not shown.
  bool allows() { return take() < limit; }

  const char* cause;  // names the cause in the last line
  uint32_t limit;     // warnings printed before the last line
  std::atomic<uint32_t> count{0};
};

// Sets the count of every living cap back to zero.
void reset_warning_caps();

// The first `cap.limit` warnings of `cap` are printed, then one line saying that the rest are not.
template <typename... Args>
void warn_capped(const Module& log, WarningCap& cap, fmt::format_string<Args...> format, Args&&... args) {
  const uint32_t seen = cap.take();
  if (seen < cap.limit) {
    log.warn(format, std::forward<Args>(args)...);
  } else if (seen == cap.limit) {
    log.warn("{}: further warnings of this kind are not shown", cap.cause);
  }
}
}  // namespace tessera
