// Guest time from host steady time; the epoch is taken during static initialisation.
#include "os/guest_clock.h"

#include <chrono>

namespace GuestClock {
namespace {
using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point Epoch() {
  static const SteadyClock::time_point epoch = SteadyClock::now();
  return epoch;
}

// Fixes the epoch before RuntimeMain, so guest time does not start at the first read.
const SteadyClock::time_point g_epochAtStart = Epoch();
}  // namespace

uint64_t ReadTimeBase() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - Epoch());
  return NanosecondsToTimeBase(static_cast<uint64_t>(elapsed.count()));
}
}  // namespace GuestClock
