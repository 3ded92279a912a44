// Sleep timers, outstanding parks, the timer pass and the lost-sleeper reconciler; OS::SleepTicks parks on them.
#include "hle/os/sleep_timers.h"

#include <algorithm>
#include <limits>

#include "cpu/cpu_context.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/guest_clock.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/os_log.h"
#include "hle/os/os_records.h"
#include "hle/os/sleep_wakeup.h"
#include "logging/reported_keys.h"
#include "memory/memory_regions.h"

namespace OsHleInternal {
namespace {
using namespace GuestOs;
using Fiber::GuestFiberManager;

// Parks a sleeping guest thread by suspending it and wakes it from a host table of deadlines. A
// sleep records a timer and an outstanding park, then suspends the thread; a later pass takes due
// timers and resumes threads that are still ready and suspended. The reconciler compares parks
// with timers and resumes a thread that has stayed parked without a timer for too long. Atomic
// copies of the earliest deadline and the set sizes let a pass with nothing to do leave without a
// lock. This value stands for no deadline.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// Null selects the process-wide table, which is built on first use.
std::atomic<SleepTimers*> g_active{nullptr};

SleepTimers& ProcessSleepTimerTable() {
  static SleepTimers timers;
  return timers;
}

bool SuspendFieldMapped(uint32_t thread) { return Memory::Contains(thread + ThreadField::kSuspend, 4); }

void ResumeThread(CpuContext* ctx, uint32_t thread) {
  ctx->r[3] = thread;
  OSResumeThread_HLE_8004e9f0(ctx);
}

// One timer taken off the table at its deadline.
void HandleExpired(CpuContext* ctx, SleepTimers& timers, const SleepTimerEntry& entry, uint64_t rearm) {
  const uint32_t thread = entry.thread;
  if (thread == 0 || !SuspendFieldMapped(thread)) return;
  const uint16_t state = State(thread);
  const int32_t suspend = Suspend(thread);
  if (state == ThreadState::kRunning) {
    // The park stays outstanding and the thread is looked at again 2 ms later. A timer set for it
    // in the meantime is kept.
    timers.ScheduleIfNone(thread, rearm);  // it has not finished parking yet
  } else if (state == ThreadState::kReady && suspend > 0) {
    // Ready with a positive suspend count is the shape of a parked thread. The park is cleared
    // before the resume, so the reconciler cannot count it as lost afterwards.
    timers.ClearOutstandingPark(thread);
    ResumeThread(ctx, thread);
  } else {
    OsLog("sleep-timer stale for thread 0x{:x} (state={} suspends={}); dropped without consuming a suspension",
          thread, state, suspend);
    timers.ClearOutstandingPark(thread);
  }
}
}  // namespace

// Comparing with the room left avoids the overflow itself: with now 10 below the maximum and ticks
// = 20, 20 > 10 gives the maximum.
uint64_t SaturatingAdd(uint64_t now, uint64_t ticks) { return ticks > kNever - now ? kNever : now + ticks; }

uint64_t SleepDeadline(uint64_t now, uint64_t ticks) {
  // Returning now makes the timer due at the very next pass.
  if (static_cast<int64_t>(ticks) < 0) return now;
  if (ticks > kLongestConvertibleSleepTicks) return kNever;
  return SaturatingAdd(now, ticks);
}

void SleepTimers::Schedule(uint32_t thread, uint64_t deadline) {
  std::lock_guard lock(timerMutex_);
  // Erasing and appending under one lock keeps the table at one entry per thread, with no moment
  // at which another host thread sees none.
  std::erase_if(timers_, [thread](const SleepTimerEntry& entry) { return entry.thread == thread; });
  timers_.push_back({thread, deadline});
  RefreshEarliestDeadlineLocked();
}

void SleepTimers::Cancel(uint32_t thread) {
  std::lock_guard lock(timerMutex_);
  std::erase_if(timers_, [thread](const SleepTimerEntry& entry) { return entry.thread == thread; });
  RefreshEarliestDeadlineLocked();
}

bool SleepTimers::IsPending(uint32_t thread) {
  std::lock_guard lock(timerMutex_);
  return std::ranges::any_of(timers_, [thread](const SleepTimerEntry& entry) { return entry.thread == thread; });
}

std::optional<SleepTimerEntry> SleepTimers::TakeFirstExpired(uint64_t now) {
  std::lock_guard lock(timerMutex_);
  // Table order decides, not the deadline: with entries due at 900 and then 500, a call at 1000
  // takes the one due at 900.
  const auto it = std::ranges::find_if(timers_, [now](const SleepTimerEntry& entry) { return entry.deadline <= now; });
  if (it == timers_.end()) return std::nullopt;
  const SleepTimerEntry entry = *it;
  timers_.erase(it);
  RefreshEarliestDeadlineLocked();
  return entry;
}

void SleepTimers::ScheduleIfNone(uint32_t thread, uint64_t deadline) {
  std::lock_guard lock(timerMutex_);
  if (std::ranges::none_of(timers_, [thread](const SleepTimerEntry& entry) { return entry.thread == thread; })) {
    timers_.push_back({thread, deadline});
    RefreshEarliestDeadlineLocked();
  }
}

std::vector<SleepTimerEntry> SleepTimers::Entries() {
  std::lock_guard lock(timerMutex_);
  return timers_;
}

void SleepTimers::RefreshEarliestDeadlineLocked() {
  uint64_t earliest = kNever;
  for (const SleepTimerEntry& entry : timers_) earliest = std::min(earliest, entry.deadline);
  earliestDeadline_.store(earliest);
}

uint64_t SleepTimers::NextDue() const { return std::min(earliestDeadline_.load(), strandScanDueAt_.load()); }


void SleepTimers::MarkParkOutstanding(uint32_t thread) {
  std::lock_guard lock(parkMutex_);
  parks_.insert(thread);
  parkCount_.store(parks_.size());
}

void SleepTimers::ClearOutstandingPark(uint32_t thread) {
  std::lock_guard lock(parkMutex_);
  parks_.erase(thread);
  parkCount_.store(parks_.size());
}

bool SleepTimers::IsParkOutstanding(uint32_t thread) {
  std::lock_guard lock(parkMutex_);
  return parks_.contains(thread);
}

bool SleepTimers::ClaimReconcilerPass(uint64_t now) {
  uint64_t due = strandScanDueAt_.load();
  if (now < due) return false;
  // If two host threads see the same due time, the exchange succeeds for one and the other gets
  // false. The due time starts at 0, so the first caller can claim at once.
  return strandScanDueAt_.compare_exchange_strong(due, SaturatingAdd(now, kReconcilerPeriodTicks));
}

std::vector<uint32_t> SleepTimers::FindLostSleepers(uint64_t now) {
  std::vector<uint32_t> parked;
  {
    // The parks are copied and the lock released here, because ClearOutstandingPark below takes
    // the same non-recursive mutex.
    std::lock_guard lock(parkMutex_);
    parked.assign(parks_.begin(), parks_.end());
  }
  std::ranges::sort(parked);
  std::vector<uint32_t> lost;
  std::lock_guard lock(strandMutex_);
  // Forgets threads whose park has ended, so a later park starts its waiting time afresh. The
  // binary search relies on the sort above.
  std::erase_if(strandFirstSeen_, [&](const auto& seen) { return !std::ranges::binary_search(parked, seen.first); });
  for (const uint32_t thread : parked) {
    if (IsPending(thread)) {
      strandFirstSeen_.erase(thread);
      continue;
    }
    // An unmapped thread must be caught here, before State and Suspend read its record.
    const bool gone = !SuspendFieldMapped(thread) || GuestFiberManager::IsTerminated(thread);
    if (gone || State(thread) != ThreadState::kReady || Suspend(thread) <= 0) {
      ClearOutstandingPark(thread);
      strandFirstSeen_.erase(thread);
      continue;
    }
    const auto [seen, inserted] = strandFirstSeen_.try_emplace(thread, now);
    // The first sighting only starts the clock. Seen at 1,000,000, a thread is lost from 7,075,000
    // on; with passes at least 3,037,500 ticks apart, that takes a third sighting or later.
    if (inserted || now - seen->second < kLostSleeperTicks) continue;
    strandFirstSeen_.erase(seen);
    ClearOutstandingPark(thread);
    lost.push_back(thread);
  }
  // While this is non-zero WatchesNothing stays false, so the reconciler still gets a pass to drop
  // records whose parks are gone.
  strandCount_.store(strandFirstSeen_.size());
  return lost;
}

SleepTimers& ActiveSleepTimers() {
  SleepTimers* timers = g_active.load(std::memory_order_acquire);
  return timers != nullptr ? *timers : ProcessSleepTimerTable();
}

// Keeps a pointer to the given table, which must outlive the scope. A null previous value restores
// the process-wide table.
ScopedActiveSleepTimers::ScopedActiveSleepTimers(SleepTimers& timers) : previous_(g_active.exchange(&timers)) {}
ScopedActiveSleepTimers::~ScopedActiveSleepTimers() { g_active.store(previous_); }

void ScheduleSleepTimer(uint32_t thread, uint64_t ticks) {
  ActiveSleepTimers().Schedule(thread, SleepDeadline(GuestClock::ReadTimeBase(), ticks));
}
void CancelSleepTimer(uint32_t thread) { ActiveSleepTimers().Cancel(thread); }
bool SleepTimerIsPending(uint32_t thread) { return ActiveSleepTimers().IsPending(thread); }
void MarkParkOutstanding(uint32_t thread) { ActiveSleepTimers().MarkParkOutstanding(thread); }
void ClearOutstandingPark(uint32_t thread) { ActiveSleepTimers().ClearOutstandingPark(thread); }

namespace {
// The pass itself, kept apart from the check before it so a pass with nothing to watch costs little.
[[gnu::noinline]] bool RunSleepTimerPass(CpuContext* ctx, SleepTimers& timers) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const uint64_t now = GuestClock::ReadTimeBase();
  if (now < timers.NextDue()) return false;
  // One clock reading serves the whole loop, and a re-armed deadline lies beyond it, so a thread
  // that is still running is not taken again and again in this pass.
  const uint64_t rearm = SaturatingAdd(now, kSleepRearmTicks);
  bool took = false;
  // Due timers beyond the 64th stay in the table and keep NextDue in the past, so the next pass
  // carries on with them.
  for (uint32_t pass = 0; pass < kExpiriesPerPass; ++pass) {
    const std::optional<SleepTimerEntry> entry = timers.TakeFirstExpired(now);
    if (!entry) break;
    took = true;
    HandleExpired(ctx, timers, *entry, rearm);
  }
  if (timers.ClaimReconcilerPass(now)) {
    // The clock is read again because handling the expiries may have taken time. A reading older
    // than a recorded first sighting would make the unsigned difference wrap and report the thread
    // as lost. The result is a copy, so no table lock is held during the resumes.
    for (const uint32_t thread : timers.FindLostSleepers(GuestClock::ReadTimeBase())) {
      OsLog("reconciler: thread 0x{:x} park-shaped with no pending wake timer for 100ms; resuming lost sleeper",
            thread);
      ResumeThread(ctx, thread);
    }
  }
  return took;
}
}  // namespace

bool ProcessSleepTimers(CpuContext* ctx) {
  SleepTimers& timers = ActiveSleepTimers();
  return !timers.WatchesNothing() && RunSleepTimerPass(ctx, timers);
}
}  // namespace OsHleInternal

extern "C" void OS__SleepTicks_HLE_8004f180(CpuContext* ctx) {
  using namespace GuestOs;
  using namespace OsHleInternal;
  using Fiber::GuestFiberManager;
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  // r3 = 1 and r4 = 0 give 4,294,967,296 ticks. Both are read before r3 is reused for the thread
  // address.
  const uint64_t ticks = (static_cast<uint64_t>(ctx->r[3]) << 32) | ctx->r[4];
  WithInterruptsDisabled("OSSleepTicks", [&] {
    uint32_t thread = CurrentThread();
    // The fiber manager's current thread, when it has one, takes precedence over the guest's own
    // current-thread word.
    if (GuestFiberManager::s_initialized && GuestFiberManager::s_currentGuestThread != 0) {
      thread = GuestFiberManager::s_currentGuestThread;
    }
    if (thread == 0) return;
    const int32_t nesting = RescheduleDisableCount();
    const uint32_t context = CurrentContext();
    // SelectThread refuses to switch in these cases, so suspending here would leave the caller
    // running with a raised suspend count.
    if (nesting != 0 || (context != 0 && context != thread)) {
      static ReportedKeys<uint32_t> reported;
      if (reported.First(thread)) {
        OsLog("OSSleepTicks: thread 0x{:x} cannot park (scheduler nesting {}); busy-returning so the caller retries.",
              thread, nesting);
      }
      return;
    }
    // Timer and park must be in place before the suspension, since control normally comes back
    // only after the wake-up they provide.
    ScheduleSleepTimer(thread, ticks);
    MarkParkOutstanding(thread);
    ctx->r[3] = thread;
    OSSuspendThread_HLE_8004eb08(ctx);
    const int32_t suspend = Suspend(thread);
    if (suspend <= 0) return;  // resumed
    // The scheduler did not switch away: undo the park.
    CancelSleepTimer(thread);
    ClearOutstandingPark(thread);
    // Takes back just the one suspension added above: a count of 1 drops to 0 and the thread is
    // made running again, while 2 drops to 1 and it stays suspended on another's behalf.
    SetSuspend(thread, suspend - 1);
    if (suspend == 1) {
      // A thread that is linked on a queue keeps its ready state, so the queue and the state still
      // agree.
      if (State(thread) == ThreadState::kReady && Queue(thread) == 0) SetState(thread, ThreadState::kRunning);
      if (GuestFiberManager::s_initialized && GuestFiberManager::HasFiber(thread)) {
        GuestFiberManager::ResumeGuestThread(thread);
      }
    }
    static ReportedKeys<uint32_t> reported;
    if (reported.First(thread)) {
      OsLog("OSSleepTicks: thread 0x{:x} failed to switch away while parking; reverted the suspension and "
            "busy-returned.",
            thread);
    }
  });
}
