// Precise sleeps on the active guest clock's host time.
#include "hle/vi/pacing_sleep.h"

#include <thread>

#include "platform/precise_sleep.h"

namespace ViPacing {
namespace {
// Waits for a guest deadline by converting it to host time, sleeping in the kernel and optionally
// spinning the rest. Both kinds of wait go through g_active, which ScopedSleepPrimitives redirects
// and puts back, so nested scopes must end in reverse order.
bool KernelSleepUntil(GuestClock::TimePoint hostDeadline) {
  int error = 0;
  return platform::SleepUntilSteady(hostDeadline.time_since_epoch(), &error);
}

constexpr SleepPrimitives kHostPrimitives{&KernelSleepUntil, &platform::SpinPause};
const SleepPrimitives* g_active = &kHostPrimitives;
}  // namespace

const SleepPrimitives& ActiveSleepPrimitives() { return *g_active; }

ScopedSleepPrimitives::ScopedSleepPrimitives(const SleepPrimitives& primitives) : previous_(g_active) {
  // Only the address is kept: the primitives must outlive the scope.
  g_active = &primitives;
}
ScopedSleepPrimitives::~ScopedSleepPrimitives() { g_active = previous_; }

void SleepPreciselyUntil(GuestClock::TimePoint deadline, bool spin, std::chrono::microseconds margin) {
  GuestClock::Clock& clock = GuestClock::Active();
  const GuestClock::TimePoint host = clock.ToHostTime(deadline);
  const std::chrono::nanoseconds remaining = host - clock.HostNow();
  if (remaining <= std::chrono::nanoseconds::zero()) return;
  GuestClock::TimePoint wake = host;
  // With a 750 µs margin and 2 ms remaining, the kernel sleep ends after 1.25 ms and the spin
  // covers the rest.
  if (spin && remaining > margin) wake = host - margin;
  const SleepPrimitives& primitives = ActiveSleepPrimitives();
  if (!primitives.sleepUntil(wake)) {
    // Measured again, since the refused sleep may already have used up some of the time.
    const std::chrono::nanoseconds left = wake - clock.HostNow();
    if (left > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(left);
  }
  if (!spin) return;
  while (clock.HostNow() < host) primitives.spinPause();
}
}  // namespace ViPacing
