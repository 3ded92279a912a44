// Pause accounting and the unit conversions of the guest clock; the process clock starts at static initialisation.
#include "hle/os/guest_clock.h"

#include <algorithm>
#include <atomic>

#include "cpu/static_init_order.h"

namespace GuestClock {
namespace {
// The cast fixes the unit at nanoseconds, whatever tick the host library's steady clock uses.
TimePoint SteadyNow() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now()); }

Clock& ProcessClock() {
  static Clock clock(&SteadyNow);
  return clock;
}

// Null stands for the process clock. The constant initialiser means Active() already works during
// static initialisation.
std::atomic<Clock*> g_active{nullptr};

// The epoch is fixed with the runtime's registrations, before the guest runs, not at the first read.
struct ProcessClockStart {
  ProcessClockStart() { ProcessClock(); }
};
__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration))) const ProcessClockStart g_processClockStart;
}  // namespace

Clock::Clock(TimeSource source) : source_(source), start_(source()) {}

TimePoint Clock::SchedulingNow() const {
  // The source is read inside the sequence window, so a pause that opens meanwhile sends the reading round again
  // instead of letting it pass the frozen time.
  for (;;) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    // An odd count means a writer is halfway through, so the two values may not belong together.
    if ((before & 1) != 0) continue;
    const int64_t frozenAt = frozenAtNanos_.load(std::memory_order_relaxed);
    const int64_t paused = pausedNanos_.load(std::memory_order_relaxed);
    // While a pause is open the reading stands still: with 5 ms paused earlier and a pause opened
    // at 100 ms, every reading is 95 ms.
    const TimePoint now = frozenAt != kNotFrozen ? TimePoint(std::chrono::nanoseconds(frozenAt)) : source_();
    // Keeps the loads above from moving past the second look at the count; otherwise a mixed pair
    // could pass the check.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) == before) return now - std::chrono::nanoseconds(paused);
  }
}

uint64_t Clock::ReadTimeBase() const {
  // One second after the epoch gives 1,000,000,000 ns, which converts to 243 * 250,000 =
  // 60,750,000 ticks.
  const auto elapsed = static_cast<uint64_t>((SchedulingNow() - start_).count());
  return NanosecondsToTimeBase(elapsed);
}

TimePoint Clock::ToHostTime(TimePoint schedulingTime) const {
  std::lock_guard lock(mutex_);
  // The open pause is not in the published total yet. With 5 ms paused before and a pause open
  // from 100 to 110 ms, scheduling time 95 maps to 95 + 5 + 10 = 110, the host's present.
  const std::chrono::nanoseconds openPause = depth_ > 0 ? source_() - pauseStart_ : std::chrono::nanoseconds{0};
  return schedulingTime + std::chrono::nanoseconds(pausedNanos_.load(std::memory_order_relaxed)) + openPause;
}

void Clock::PublishPauseState(int64_t pausedNanos, int64_t frozenAtNanos) {
  const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
  sequence_.store(sequence + 1, std::memory_order_relaxed);
  // Makes the odd count visible before either new value, so a reader that picks up a new value
  // also fails its recheck.
  std::atomic_thread_fence(std::memory_order_release);
  pausedNanos_.store(pausedNanos, std::memory_order_relaxed);
  frozenAtNanos_.store(frozenAtNanos, std::memory_order_relaxed);
  sequence_.store(sequence + 2, std::memory_order_release);
}

void Clock::BeginPause() {
  std::lock_guard lock(mutex_);
  if (depth_++ != 0) return;
  pauseStart_ = source_();
  PublishPauseState(pausedNanos_.load(std::memory_order_relaxed), pauseStart_.time_since_epoch().count());
}

void Clock::EndPause(std::chrono::nanoseconds allowance) {
  std::lock_guard lock(mutex_);
  // Needs a matching BeginPause. In nested pauses only the allowance of the last one to end
  // counts.
  if (--depth_ != 0) return;
  const std::chrono::nanoseconds elapsed = source_() - pauseStart_;
  // A 50 ms pause with a 16 ms allowance adds 34 ms to the total, so guest time moves on by 16.
  // For a 10 ms pause the minimum is 10 and nothing is added; the total never shrinks.
  const std::chrono::nanoseconds paused =
      std::chrono::nanoseconds(pausedNanos_.load(std::memory_order_relaxed)) + elapsed - std::min(allowance, elapsed);
  PublishPauseState(paused.count(), kNotFrozen);
}

Clock& Active() {
  Clock* clock = g_active.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : ProcessClock();
}

TimePoint SchedulingNow() { return Active().SchedulingNow(); }
uint64_t ReadTimeBase() { return Active().ReadTimeBase(); }
TimePoint ToHostTime(TimePoint schedulingTime) { return Active().ToHostTime(schedulingTime); }

Pause::Pause(std::chrono::nanoseconds allowance) : Pause(Active(), allowance) {}

// The clock is held by reference, so the end reaches the same clock even if another becomes active
// meanwhile. A negative allowance would subtract more than the pause lasted and turn guest time
// back.
Pause::Pause(Clock& clock, std::chrono::nanoseconds allowance)
    : clock_(clock), allowance_(std::max(allowance, std::chrono::nanoseconds{0})) {
  clock_.BeginPause();
}

Pause::~Pause() { clock_.EndPause(allowance_); }

// Scopes may nest, but must end in reverse order for the right clock to be restored.
ScopedActiveClock::ScopedActiveClock(Clock& clock) : previous_(g_active.exchange(&clock)) {}
ScopedActiveClock::~ScopedActiveClock() { g_active.store(previous_); }
}  // namespace GuestClock
