// Timed guest sleeps: the host sleep timers that wake parked threads on the time base, the outstanding parks,
// and the reconciler that resumes a parked thread no timer will ever wake.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct CpuContext;

namespace OsHleInternal {
inline constexpr uint64_t kSleepRearmTicks = 121'500;            // 2 ms
inline constexpr uint64_t kReconcilerPeriodTicks = 3'037'500;    // 50 ms
inline constexpr uint64_t kLostSleeperTicks = 6'075'000;         // 100 ms
inline constexpr uint32_t kExpiriesPerPass = 64;
// Beyond this a tick count no longer converts to host time.
inline constexpr uint64_t kLongestConvertibleSleepTicks = 560'319'851'238'927'630ull;

struct SleepTimerEntry {
  uint32_t thread;
  uint64_t deadline;  // time-base ticks
};

// The wake-up time of a sleep of `ticks` from `now`: a negative count (as a signed number) is no sleep, a count
// too large to convert is the longest deadline, and the sum saturates.
uint64_t SleepDeadline(uint64_t now, uint64_t ticks);
// now + ticks, or the largest value on overflow.
uint64_t SaturatingAdd(uint64_t now, uint64_t ticks);

// The timer table (at most one entry per thread), the outstanding parks and the reconciler's bookkeeping.
// Every member takes its own lock and may be called from any host thread; no lock is held across a call out.
class SleepTimers {
 public:
  // Replaces the thread's timers by one.
  void Schedule(uint32_t thread, uint64_t deadline);
  void Cancel(uint32_t thread);
  bool IsPending(uint32_t thread);
  // Removes and returns the first entry in table order that is due at `now`.
  std::optional<SleepTimerEntry> TakeFirstExpired(uint64_t now);
  // Appends a timer unless the thread already has one.
  void ScheduleIfNone(uint32_t thread, uint64_t deadline);
  std::vector<SleepTimerEntry> Entries();

  void MarkParkOutstanding(uint32_t thread);
  void ClearOutstandingPark(uint32_t thread);
  bool IsParkOutstanding(uint32_t thread);

  // The earliest time at which a timer expires or the reconciler's next pass is due: before it, a timer pass has
  // nothing to do. Lock-free.
  uint64_t NextDue() const;
  // No timer, no outstanding park and no thread the reconciler keeps track of: a pass, the reconciler's included,
  // would change nothing but the time of its next claim. Lock-free.
  bool WatchesNothing() const {
    return earliestDeadline_.load() == UINT64_MAX && parkCount_.load() == 0 && strandCount_.load() == 0;
  }

  // The reconciler runs at most once per period: true for the one caller that claims this period's pass.
  bool ClaimReconcilerPass(uint64_t now);
  // One reconciler pass at `now`: drops parks that are no longer park-shaped and returns the threads that have
  // been park-shaped without a timer for the lost-sleeper threshold, in ascending order (their parks cleared).
  std::vector<uint32_t> FindLostSleepers(uint64_t now);

 private:
  // Called with the timer lock held after every change of the table.
  void RefreshEarliestDeadlineLocked();

  std::mutex timerMutex_;
  std::vector<SleepTimerEntry> timers_;
  std::atomic<uint64_t> earliestDeadline_{UINT64_MAX};  // of the table; the largest value while it is empty
  std::mutex parkMutex_;
  std::unordered_set<uint32_t> parks_;
  std::atomic<size_t> parkCount_{0};
  std::atomic<uint64_t> strandScanDueAt_{0};
  std::mutex strandMutex_;  // may be held while the timer or park lock is taken, never the other way
  std::unordered_map<uint32_t, uint64_t> strandFirstSeen_;
  std::atomic<size_t> strandCount_{0};
};

// The table in use: the process-wide one, or the one a test installed.
SleepTimers& ActiveSleepTimers();
class ScopedActiveSleepTimers {
 public:
  explicit ScopedActiveSleepTimers(SleepTimers& timers);
  ~ScopedActiveSleepTimers();
  ScopedActiveSleepTimers(const ScopedActiveSleepTimers&) = delete;
  ScopedActiveSleepTimers& operator=(const ScopedActiveSleepTimers&) = delete;

 private:
  SleepTimers* previous_;
};

// On the active table, with the guest time base as now.
void ScheduleSleepTimer(uint32_t thread, uint64_t ticks);
void CancelSleepTimer(uint32_t thread);
bool SleepTimerIsPending(uint32_t thread);
void MarkParkOutstanding(uint32_t thread);
void ClearOutstandingPark(uint32_t thread);
// Resumes up to 64 parked threads whose deadline came, re-arms timers of threads still running, and runs the
// reconciler when it is due; true when an expired timer was taken. Runs at every reschedule: with nothing to watch
// it returns at once, before the next due time after one clock reading.
bool ProcessSleepTimers(CpuContext* ctx);
}  // namespace OsHleInternal

extern "C" {
// r3:r4 = tick count. Parks the running thread until its deadline; busy-returns when it cannot switch away.
void OS__SleepTicks_HLE_8004f180(CpuContext* ctx);
}
