// The guest clock: host steady time minus every paused span, as scheduling time and as the PowerPC time base.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace GuestClock {
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;
// Where the clock reads host time; the process clock uses the steady clock, tests a source they move by hand.
using TimeSource = TimePoint (*)();

inline constexpr uint64_t kTimeBaseTicksPerSecond = 60'750'000;

// floor(ns * 243 / 4000) for every 64-bit nanosecond count, without overflow.
constexpr uint64_t NanosecondsToTimeBase(uint64_t ns) {
  const uint64_t q = ns / 4000;
  const uint64_t r = ns - 4000 * q;
  return 243 * q + ((243 * r * 1'073'742ull) >> 32);
}

// The clock's state; the process-wide one is Process(). Every member may be called from any thread; the readings
// take no lock (the pause state is published under a sequence count), the pause accounting does.
class Clock {
 public:
  // The epoch is the source's time at construction.
  explicit Clock(TimeSource source);

  TimePoint SchedulingNow() const;
  uint64_t ReadTimeBase() const;
  TimePoint ToHostTime(TimePoint schedulingTime) const;
  TimePoint HostNow() const { return source_(); }

  // Pause accounting; only the outermost begin and the last end change it.
  void BeginPause();
  void EndPause(std::chrono::nanoseconds allowance);

 private:
  static constexpr int64_t kNotFrozen = INT64_MIN;

  // Publishes a new pause state to the lock-free readers; called with the mutex held.
  void PublishPauseState(int64_t pausedNanos, int64_t frozenAtNanos);

  TimeSource source_;
  TimePoint start_;
  mutable std::mutex mutex_;  // orders the pause accounting
  int depth_ = 0;
  TimePoint pauseStart_{};
  // Odd while the pause state below changes.
  std::atomic<uint32_t> sequence_{0};
  std::atomic<int64_t> pausedNanos_{0};
  std::atomic<int64_t> frozenAtNanos_{kNotFrozen};  // the pause's start while one is open
};

// The clock that the free functions below read: the process clock, or the one a test installed.
Clock& Active();
TimePoint SchedulingNow();
uint64_t ReadTimeBase();
TimePoint ToHostTime(TimePoint schedulingTime);

// Stops guest time while it lives; guest time then moves on by at most the allowance (negative counts as 0).
class Pause {
 public:
  explicit Pause(std::chrono::nanoseconds allowance);
  Pause(Clock& clock, std::chrono::nanoseconds allowance);
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

 private:
  Clock& clock_;
  std::chrono::nanoseconds allowance_;
};

// Makes `clock` the active clock for the scope's lifetime (tests only; not thread-safe against readers).
class ScopedActiveClock {
 public:
  explicit ScopedActiveClock(Clock& clock);
  ~ScopedActiveClock();
  ScopedActiveClock(const ScopedActiveClock&) = delete;
  ScopedActiveClock& operator=(const ScopedActiveClock&) = delete;

 private:
  Clock* previous_;
};
}  // namespace GuestClock
