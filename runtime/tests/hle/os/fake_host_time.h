// A host time source that tests move by hand, for clocks that must not need real time to pass.
#pragma once

#include <atomic>
#include <chrono>

#include "hle/os/guest_clock.h"

namespace FakeHostTime {
inline std::atomic<int64_t> g_nanoseconds{1'000'000'000};

inline GuestClock::TimePoint Now() { return GuestClock::TimePoint(std::chrono::nanoseconds(g_nanoseconds.load())); }
inline void Advance(std::chrono::nanoseconds delta) { g_nanoseconds += delta.count(); }
}  // namespace FakeHostTime
