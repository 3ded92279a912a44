// Pause accounting and the unit conversions of the guest clock; the process clock starts at static initialisation.
#include "hle/os/guest_clock.h"

#include <algorithm>
#include <atomic>

#include "cpu/static_init_order.h"

namespace GuestClock {
namespace {
TimePoint SteadyNow() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now()); }

Clock& ProcessClock() {
  static Clock clock(&SteadyNow);
  return clock;
}

std::atomic<Clock*> g_active{nullptr};

// The epoch is fixed with the runtime's registrations, before the guest runs, not at the first read.
struct ProcessClockStart {
  ProcessClockStart() { ProcessClock(); }
};
__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration))) const ProcessClockStart g_processClockStart;
}  // namespace

Clock::Clock(TimeSource source) : source_(source), start_(source()) {}

TimePoint Clock::FrozenOrNowLocked() const { return depth_ > 0 ? pauseStart_ : source_(); }

TimePoint Clock::SchedulingNow() const {
  std::lock_guard lock(mutex_);
  return FrozenOrNowLocked() - paused_;
}

uint64_t Clock::ReadTimeBase() const {
  TimePoint now;
  std::chrono::nanoseconds paused;
  {
    std::lock_guard lock(mutex_);
    now = FrozenOrNowLocked();
    paused = paused_;
  }
  const auto elapsed = static_cast<uint64_t>((now - paused - start_).count());
  return NanosecondsToTimeBase(elapsed);
}

TimePoint Clock::ToHostTime(TimePoint schedulingTime) const {
  std::lock_guard lock(mutex_);
  const std::chrono::nanoseconds openPause = depth_ > 0 ? source_() - pauseStart_ : std::chrono::nanoseconds{0};
  return schedulingTime + paused_ + openPause;
}

void Clock::BeginPause() {
  std::lock_guard lock(mutex_);
  if (depth_++ == 0) pauseStart_ = source_();
}

void Clock::EndPause(std::chrono::nanoseconds allowance) {
  std::lock_guard lock(mutex_);
  if (--depth_ != 0) return;
  const std::chrono::nanoseconds elapsed = source_() - pauseStart_;
  paused_ += elapsed - std::min(allowance, elapsed);
}

Clock& Active() {
  Clock* clock = g_active.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : ProcessClock();
}

TimePoint SchedulingNow() { return Active().SchedulingNow(); }
uint64_t ReadTimeBase() { return Active().ReadTimeBase(); }
TimePoint ToHostTime(TimePoint schedulingTime) { return Active().ToHostTime(schedulingTime); }

Pause::Pause(std::chrono::nanoseconds allowance) : Pause(Active(), allowance) {}

Pause::Pause(Clock& clock, std::chrono::nanoseconds allowance)
    : clock_(clock), allowance_(std::max(allowance, std::chrono::nanoseconds{0})) {
  clock_.BeginPause();
}

Pause::~Pause() { clock_.EndPause(allowance_); }

ScopedActiveClock::ScopedActiveClock(Clock& clock) : previous_(g_active.exchange(&clock)) {}
ScopedActiveClock::~ScopedActiveClock() { g_active.store(previous_); }
}  // namespace GuestClock
