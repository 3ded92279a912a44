// Guest threads on host fibers: the table from a guest OSThread address to its fiber record, and the switch
// that carries the one shared CpuContext from the outgoing thread to the incoming one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "cpu/cpu_context.h"
#include "platform/host_context.h"

namespace Fiber {
// The guest's thread-state numbers: 1 ready, 2 running, 4 waiting (also created and suspended), 8 moribund.
enum class ThreadState : uint32_t { Ready = 1, Running = 2, Waiting = 4, Moribund = 8 };

struct GuestFiber {
  HostContext::Fiber* hostFiber = nullptr;  // the scheduler fiber for the main thread; null once deleted
  uint32_t entry = 0;
  uint32_t arg = 0;
  alignas(kCpuContextCopyAlignment) CpuContext savedContext{};  // the thread's registers while it does not run
  ThreadState fiberState = ThreadState::Ready;
  bool isMainThread = false;  // its host fiber is never deleted here
  bool terminated = false;    // can no longer be switched to or resumed
};

// VI retraces owed to the guest; consumed by ProcessTimerEvents and the scheduler's idle loop.
extern std::atomic<uint32_t> g_viRetracePendingCount;
// Takes up to `limit` owed retraces and leaves the rest owed.
uint32_t TakeOwedRetraces(uint32_t limit);

// Every member runs on the host thread that runs guest code (the one Initialize ran on), except the lookups and
// SnapshotFiber, which any host thread may call. On the guest's host thread the lookups and the switch take no
// lock: only that thread changes the table, and it changes its shape (records made or erased) under s_mutex and
// record contents inside the record sequence, so other threads copy records consistently.
class GuestFiberManager {
 public:
    // Creates the scheduler fiber once; fatal when the host cannot.
  static void Initialize();
  // Deletes every guest fiber but the main thread's, empties the table, gives back the scheduler fiber.
  static void Shutdown();
  static bool IsInitialized() { return s_initialized; }

  // (Re)creates the thread's record, with `hid2` as its HID2, and 1 MiB fiber; the thread runs when first switched
  // to.
  static bool CreateGuestFiber(uint32_t thread, uint32_t entry, uint32_t arg, uint32_t stackTop, uint32_t hid2 = 0);
  static void ResumeGuestThread(uint32_t thread);
  static void SuspendGuestThread(uint32_t thread);
  static void ExitGuestThread(uint32_t thread, ThreadState state);
  // Saves the running thread's registers from ctx, loads the target's and switches to its fiber; returns when
  // this fiber runs again. A null ctx switches without copying registers.
  static void SwitchToThread(uint32_t thread, CpuContext* ctx);
  // SwitchToThread to a thread whose record GetFiber gave just before (null: it has none).
  static void SwitchToRecord(uint32_t thread, GuestFiber* incoming, CpuContext* ctx);
  static uint32_t GetCurrentGuestThread() { return s_currentGuestThread; }
  // The record's address: valid on the guest's host thread until the record is erased; elsewhere use SnapshotFiber.
  static GuestFiber* GetFiber(uint32_t thread) {
    return OnGuestHostThread() ? FindRecord(thread) : GetFiberElsewhere(thread);
  }
  static bool HasFiber(uint32_t thread) { return GetFiber(thread) != nullptr; }
  static bool IsTerminated(uint32_t thread) {
    if (!OnGuestHostThread()) return IsTerminatedElsewhere(thread);
    const GuestFiber* record = FindRecord(thread);
    return record != nullptr && record->terminated;
  }
  // A consistent copy of the record, from any host thread.
  static std::optional<GuestFiber> SnapshotFiber(uint32_t thread);
  // Gives the guest thread running on the scheduler fiber a record; returns whether the manager runs.
  static bool RegisterMainThreadAsFiber(uint32_t thread, CpuContext* ctx);
  // Runs owed forced VI retraces, at most 16 per call.
  static void ProcessTimerEvents(CpuContext* ctx);
  static void PurgePendingFibers();

  static inline std::mutex s_mutex;
  static inline std::unordered_map<uint32_t, GuestFiber> s_fibers;
  static inline std::vector<HostContext::Fiber*> s_fibersPendingDelete;
  static inline HostContext::Fiber* s_schedulerFiber = nullptr;
  static inline uint32_t s_currentGuestThread = 0;
  static inline bool s_initialized = false;
  static inline thread_local CpuContext* s_cpuContext = nullptr;

 private:
  friend class RecordWrite;
  static void FiberProc(void* parameter);
  struct RecentRecord {
    uint32_t thread;
    GuestFiber* record;
  };
  static constexpr int kRecentRecordBits = 6;
  // Guest host thread only; emptied whenever a record is erased.
  static inline std::array<RecentRecord, 1u << kRecentRecordBits> s_recentRecords{};
  // The host thread Initialize ran on, until Shutdown.
  static inline thread_local constinit bool s_onGuestHostThread = false;

  // The record on the guest's host thread, without the lock, through a memo of recently found records. Records
  // never move in the map, so a remembered address holds until the record is erased, which empties the memo; a
  // thread with no record is never remembered.
  static RecentRecord& RecentSlot(uint32_t thread) {
    return s_recentRecords[(thread * 0x9E3779B1u) >> (32 - kRecentRecordBits)];
  }
  static GuestFiber* FindRecord(uint32_t thread) {
    const RecentRecord& recent = RecentSlot(thread);
    if (recent.thread == thread && recent.record != nullptr) return recent.record;
    return FindAndRememberRecord(thread);
  }
  static GuestFiber* FindAndRememberRecord(uint32_t thread);
  // The record from the table alone: on the guest's host thread, or elsewhere with s_mutex held.
  static GuestFiber* FindRecordLocked(uint32_t thread);
  static bool OnGuestHostThread() { return s_onGuestHostThread; }
  static GuestFiber* GetFiberElsewhere(uint32_t thread);
  static bool IsTerminatedElsewhere(uint32_t thread);
  static void MarkTerminated(uint32_t thread, ThreadState state);
  // Odd while the guest's host thread changes record contents.
  static inline std::atomic<uint32_t> s_recordSequence{0};
};
}  // namespace Fiber
