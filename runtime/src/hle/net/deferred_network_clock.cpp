// The deadline clock of deferred socket waits.
#include "hle/net/deferred_network_clock.h"

#include <chrono>

namespace NetworkHle {
namespace {
// Reads deadline time through one replaceable function pointer. DeferredNetworkNow calls whatever
// Clock holds, the steady clock at first; an override saves the previous pointer and restores it,
// so overrides must end in reverse order.
int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DeferredNetworkClock& Clock() {
  static DeferredNetworkClock clock = &SteadyNow;
  return clock;
}
}  // namespace

int64_t DeferredNetworkNow() { return Clock()(); }

ScopedDeferredNetworkClock::ScopedDeferredNetworkClock(DeferredNetworkClock clock) : previous_(Clock()) {
  Clock() = clock;
}

ScopedDeferredNetworkClock::~ScopedDeferredNetworkClock() { Clock() = previous_; }
}  // namespace NetworkHle
