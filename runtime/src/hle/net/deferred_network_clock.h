// The monotonic clock that deferred connects and polls measure their deadlines on, in nanoseconds.
#pragma once

#include <cstdint>

namespace NetworkHle {
using DeferredNetworkClock = int64_t (*)();

// The steady clock unless a test replaces it.
int64_t DeferredNetworkNow();

class ScopedDeferredNetworkClock {
 public:
  explicit ScopedDeferredNetworkClock(DeferredNetworkClock clock);
  ~ScopedDeferredNetworkClock();
  ScopedDeferredNetworkClock(const ScopedDeferredNetworkClock&) = delete;
  ScopedDeferredNetworkClock& operator=(const ScopedDeferredNetworkClock&) = delete;

 private:
  DeferredNetworkClock previous_;
};
}  // namespace NetworkHle
