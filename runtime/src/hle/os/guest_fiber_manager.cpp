// The guest fiber table, the fiber procedure of every guest thread and the register hand-over of a switch.
#include "hle/os/guest_fiber_manager.h"

#include <cstring>
#include <exception>
#include <thread>
#include <type_traits>
#include <utility>

#include "cpu/indirect_dispatch.h"
#include "fatal/runtime_crash.h"
#include "hle/os/os_log.h"
#include "hle/os/os_records.h"
#include "hle/os/scheduler.h"
#include "hle/os/scheduler_pumps.h"
#include "hle/os/thread_queues.h"

namespace Fiber {
std::atomic<uint32_t> g_viRetracePendingCount{0};

uint32_t TakeOwedRetraces(uint32_t limit) {
  const uint32_t owed = g_viRetracePendingCount.exchange(0);
  if (owed <= limit) return owed;
  g_viRetracePendingCount.fetch_add(owed - limit);
  return limit;
}

// Brackets a change of record contents on the guest's host thread, for SnapshotFiber's readers.
class RecordWrite {
 public:
  RecordWrite() : sequence_(GuestFiberManager::s_recordSequence.load(std::memory_order_relaxed)) {
    GuestFiberManager::s_recordSequence.store(sequence_ + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }
  ~RecordWrite() { GuestFiberManager::s_recordSequence.store(sequence_ + 2, std::memory_order_release); }
  RecordWrite(const RecordWrite&) = delete;
  RecordWrite& operator=(const RecordWrite&) = delete;

 private:
  uint32_t sequence_;
};

namespace {
using namespace GuestOs;

constexpr uint32_t kEngineThreadStart = 0x8024373C;  // EGG::Thread::start
constexpr int kEngineThreadChecks = 52;
constexpr uint32_t kJoinWakeLimit = 256;
constexpr uint32_t kMaxForcedRetraces = 16;

// An exception that left a guest thread's entry; rethrown on the scheduler fiber, whose stack ends in RuntimeMain.
std::exception_ptr g_escapedException;

void ApplyRegisters(CpuContext* ctx, const CpuContext& registers) {
  CopyCpuContext(*ctx, registers);
  QzrApplyHostNiMode(ctx->fpscr);
}

// The registers a switch loaded into the shared context for its target, so the target's resumption need not load
// them again. Only the target's next resumption inside SwitchToThread may use it, and it always clears it.
struct LoadedForResume {
  HostContext::Fiber* fiber = nullptr;
  uint32_t thread = 0;
  const CpuContext* ctx = nullptr;
  GuestFiber* record = nullptr;
};
LoadedForResume g_loadedForResume;

// The host thread's current context and running registration are the switching fiber's own: they are kept
// across the switch and given back when this fiber runs again, whatever the other fibers left there. Returns the
// MXCSR this fiber resumed with.
uint32_t SwitchKeepingRunningCode(HostContext::Fiber* target) {
  CpuContext* const context = CurrentCpuContextOrNull();
  const uint32_t translated = RecompMod::CurrentTranslatedExecutionAddress();
  const uint32_t mxcsr = HostContext::Switch(target);
  CpuContextState::g_currentCpuContext = context;
  RecompMod::SetCurrentTranslatedExecutionAddress(translated);
  return mxcsr;
}

// Loads what thread creation prepared in a starting thread's guest context: r2, r13, r1 and LR, the quantizers
// GQR2 to GQR5, and the FPSCR when creation set it. Stops at the first unreadable word.
void LoadStartRegisters(uint32_t thread, CpuContext* ctx) {
  try {
    ctx->r[2] = Word(thread + ContextField::kGpr + 4 * 2);
    ctx->r[13] = Word(thread + ContextField::kGpr + 4 * 13);
    ctx->r[1] = Word(thread + ContextField::kGpr + 4 * 1);
    ctx->lr = Word(thread + ContextField::kLr);
    for (uint32_t gqr = 2; gqr <= 5; ++gqr) ctx->gqr[gqr] = Word(thread + ContextField::kGqr + 4 * gqr);
    if ((Half(thread + ContextField::kContextState) & kContextStateFloatingPointExceptions) != 0) {
      ctx->fpscr = Word(thread + ContextField::kFpscr);
    }
  } catch (const Memory::AccessViolation& error) {
    OsLog("Failed to load guest context from 0x{:x}: {}", thread, error.what());
  }
}

// The engine's thread start needs a constructed thread object; let other threads run until it is. True when it
// yielded: the switch back loaded the fiber record's registers, not the ones the thread started with.
bool WaitForEngineThreadObject(uint32_t object) {
  bool yielded = false;
  for (int check = 1;; ++check) {
    uint32_t vtable = 0;
    uint32_t function = 0;
    try {
      vtable = Word(object);
      function = (vtable & 0x80000000u) != 0 ? Word(vtable + 0xC) : 0;
    } catch (const Memory::AccessViolation&) {
      vtable = function = 0;
    }
    if ((vtable & 0x80000000u) != 0 && (function & 0x80000000u) != 0) return yielded;
    if (check == kEngineThreadChecks) {
      OsLog("EGG::Thread::start target still invalid (vtable=0x{:x}, fn=0x{:x}) after retries; continuing anyway.",
            vtable, function);
      return yielded;
    }
    SwitchKeepingRunningCode(GuestFiberManager::s_schedulerFiber);
    yielded = true;
  }
}

void SetStartRegisters(CpuContext* ctx, uint32_t entry, uint32_t arg) {
  ctx->r[3] = arg;
  ctx->pc = entry;
  ctx->srr0 = entry;
}

// Readies the threads waiting to join `thread`, without switching.
void WakeJoinersNoSwitch(uint32_t thread) {
  const uint32_t joinQueue = thread + ThreadField::kJoinHead;
  uint32_t taken = 0;
  for (uint32_t waiter = QueueHead(joinQueue); waiter != 0 && taken < kJoinWakeLimit;
       waiter = QueueHead(joinQueue), ++taken) {
    OsHleInternal::PopThreadQueueHead(joinQueue, waiter);
    SetNext(waiter, 0);
    SetPrev(waiter, 0);
    if (!IsAlive(State(waiter))) {
      SetQueue(waiter, 0);
      continue;
    }
    SetState(waiter, GuestOs::ThreadState::kReady);
    if (Suspend(waiter) > 0) {
      SetQueue(waiter, 0);
      continue;
    }
    const uint32_t priority = ClampRunPriority(Priority(waiter));
    OsHleInternal::LinkThreadOnRunQueue(waiter, priority);
    OsHleInternal::MarkRunQueuePending(priority);
    GuestFiberManager::ResumeGuestThread(waiter);
  }
  if (taken == kJoinWakeLimit) OsLog("WakeGuestThreadsOnQueueNoSwitch: hit safety limit at 0x{:x}", joinQueue);
}

// The guest side of a thread that returned from its entry.
void FinishReturnedThread(uint32_t thread) {
  try {
    OsHleInternal::RemoveThreadFromQueue(thread);
    const bool detached = (Half(thread + ThreadField::kAttr) & kThreadAttrDetached) != 0;
    if (!detached) SetWord(thread + ThreadField::kVal, 0);
    SetState(thread, detached ? GuestOs::ThreadState::kFree : GuestOs::ThreadState::kMoribund);
    WakeJoinersNoSwitch(thread);
    if (CurrentThread() == thread) SetCurrentThread(0);
    if (CurrentContext() == thread) SetWord(kCurrentContext, 0);
    SetRescheduleHint(1);
  } catch (const Memory::AccessViolation& error) {
    OsLog("Thread return cleanup failed for 0x{:x} at 0x{:x} ({})", thread, error.address, error.reason);
  }
}

void RunEntry(uint32_t thread, uint32_t entry, uint32_t arg, CpuContext* ctx) {
  LoadStartRegisters(thread, ctx);
  SetStartRegisters(ctx, entry, arg);
  CpuContextScope scope(ctx);
  if (entry == kEngineThreadStart) {
    const CpuContext start = *ctx;
    if (WaitForEngineThreadObject(arg)) ApplyRegisters(ctx, start);
  }
  SetStartRegisters(ctx, entry, arg);
  if (!IsGuestTargetRegistered(entry)) {
    OsLog("Thread entry 0x{:x} not found in registry!", entry);
    return;
  }
  InvokeIndirectCpu(entry, ctx);
}

// The scheduler picks who runs after a thread returned from its entry; switching straight to the scheduler fiber
// would resume that fiber's thread although nothing selected it, with no current thread.
void RunNextAfterReturn(uint32_t thread, CpuContext* ctx) {
  if (RescheduleDisableCount() != 0) return;
  CpuContextScope scope(ctx);
  OsHleInternal::RunNextReadyThread(thread, ctx);
}

}  // namespace

void GuestFiberManager::MarkTerminated(uint32_t thread, ThreadState state) {
  if (GuestFiber* record = FindRecord(thread); record != nullptr) {
    const RecordWrite write;
    record->terminated = true;
    record->fiberState = state;
  }
  s_currentGuestThread = 0;
}

GuestFiber* GuestFiberManager::FindRecordLocked(uint32_t thread) {
  const auto it = s_fibers.find(thread);
  return it != s_fibers.end() ? &it->second : nullptr;
}

GuestFiber* GuestFiberManager::FindAndRememberRecord(uint32_t thread) {
  GuestFiber* record = FindRecordLocked(thread);
  if (record != nullptr) RecentSlot(thread) = {thread, record};
  return record;
}

void GuestFiberManager::Initialize() {
  std::lock_guard lock(s_mutex);
  if (s_initialized) return;
  if (!HostContext::InitializeScheduler(&s_schedulerFiber)) {
    OsLog("FATAL: Failed to initialize scheduler context!");
    RuntimeCrash::AbortAfterFatalReport(
        "guest scheduler initialization failed",
        "The host could not create the scheduler context required to run guest threads.");
  }
  s_currentGuestThread = 0;
  s_initialized = true;
  s_onGuestHostThread = true;
}

void GuestFiberManager::Shutdown() {
  std::lock_guard lock(s_mutex);
  for (auto& [thread, record] : s_fibers) {
    if (record.hostFiber != nullptr && !record.isMainThread) {
      HostContext::Destroy(record.hostFiber);
      record.hostFiber = nullptr;
    }
  }
  s_fibers.clear();
  s_recentRecords = {};
  if (s_schedulerFiber != nullptr) {
    HostContext::ShutdownScheduler(s_schedulerFiber);
    s_schedulerFiber = nullptr;
  }
  s_initialized = false;
  s_onGuestHostThread = false;
}

bool GuestFiberManager::CreateGuestFiber(uint32_t thread, uint32_t entry, uint32_t arg, uint32_t stackTop,
                                         uint32_t hid2) {
  if (!s_initialized) {
    OsLog("CreateGuestFiber called before initialization!");
    return false;
  }
  std::lock_guard lock(s_mutex);
  if (auto it = s_fibers.find(thread); it != s_fibers.end()) {
    if (it->second.hostFiber != nullptr && !it->second.isMainThread) HostContext::Destroy(it->second.hostFiber);
    s_fibers.erase(it);
    s_recentRecords = {};
  }
  HostContext::Fiber* fiber =
      HostContext::Create(HostContext::kGuestFiberStackBytes, &FiberProc, reinterpret_cast<void*>(static_cast<uintptr_t>(thread)));
  if (fiber == nullptr) {
    OsLog("Failed to create host context for thread 0x{:x}", thread);
    return false;
  }
  GuestFiber record;
  record.hostFiber = fiber;
  record.entry = entry;
  record.arg = arg;
  record.savedContext.r[1] = stackTop;
  record.savedContext.r[3] = arg;
  record.savedContext.pc = entry;
  record.savedContext.srr0 = entry;
  record.savedContext.hid2 = hid2;
  record.fiberState = ThreadState::Waiting;
  s_fibers.emplace(thread, record);
  return true;
}

void GuestFiberManager::FiberProc(void* parameter) {
  const auto thread = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parameter));
  uint32_t entry = 0;
  uint32_t arg = 0;
  if (const GuestFiber* record = FindRecord(thread); record != nullptr) {
    entry = record->entry;
    arg = record->arg;
  } else {
    OsLog("FiberProc: fiber not found!");
    HostContext::Switch(s_schedulerFiber);  // nothing switches back
    return;
  }
  CpuContext* ctx = s_cpuContext != nullptr ? s_cpuContext : GetPersistentCpuContext();
  try {
    RunEntry(thread, entry, arg, ctx);
    FinishReturnedThread(thread);
    MarkTerminated(thread, ThreadState::Moribund);
    RunNextAfterReturn(thread, ctx);
  } catch (...) {
    // Exceptions never cross a fiber entry: hand it to the scheduler fiber, which rethrows it towards RuntimeMain.
    OsLog("guest thread 0x{:x} ended by an exception; stopping the run", thread);
    g_escapedException = std::current_exception();
    MarkTerminated(thread, ThreadState::Moribund);
  }
  HostContext::Switch(s_schedulerFiber);
}

void GuestFiberManager::SwitchToThread(uint32_t thread, CpuContext* ctx) {
  SwitchToRecord(thread, FindRecord(thread), ctx);
}

void GuestFiberManager::SwitchToRecord(uint32_t thread, GuestFiber* incoming, CpuContext* ctx) {
  PurgePendingFibers();
  if (!s_initialized) {
    OsLog("SwitchToThread called before initialization!");
    return;
  }
  const uint32_t prev = s_currentGuestThread;
  GuestFiber* const outgoing = ctx != nullptr && prev != 0 ? FindRecord(prev) : nullptr;
  // The registers at entry, put back when the resumed side finds another thread named current. The outgoing
  // thread's own record keeps them when it belongs to this fiber and is not a main thread's: such a record goes
  // only with this fiber, and only this fiber's switches write it. A main thread's record can be replaced while
  // the scheduler fiber waits, so then they are copied here; that copy also measured faster than the record's
  // hand-over bookkeeping on the main thread's switch.
  HostContext::Fiber* const self = HostContext::Current();  // this fiber, here and once resumed
  const auto isSelf = [self](const HostContext::Fiber* fiber) { return fiber != nullptr && fiber == self; };
  const bool recordKeepsEntry = outgoing != nullptr && !outgoing->isMainThread && isSelf(outgoing->hostFiber);
  alignas(kCpuContextCopyAlignment) CpuContext entryCopy;
  if (!recordKeepsEntry) {
    if (ctx != nullptr) {
      CopyCpuContext(entryCopy, *ctx);
    } else {
      entryCopy = {};
    }
  }
  if (incoming == nullptr) {
    OsLog("SwitchToThread: no fiber for 0x{:x}", thread);
    return;
  }
  if (incoming->hostFiber == nullptr || incoming->terminated) {
    OsLog("SwitchToThread: invalid fiber for 0x{:x}", thread);
    return;
  }
  HostContext::Fiber* const target = incoming->hostFiber;
  {
    const RecordWrite write;
    if (outgoing != nullptr) CopyCpuContext(outgoing->savedContext, *ctx);
    s_currentGuestThread = thread;
    incoming->fiberState = ThreadState::Running;
  }
  s_cpuContext = ctx;
  if (isSelf(target)) return;
  // Records stay put until this host thread erases one, and nothing else runs before the switch. The target's
  // floating-point mode is applied on its own fiber once it runs: each fiber keeps its own MXCSR.
  if (ctx != nullptr) {
    CopyCpuContext(*ctx, incoming->savedContext);
    g_loadedForResume = {target, thread, ctx, incoming};
  }
  const uint32_t mxcsr = SwitchKeepingRunningCode(target);
  const CpuContext& entry = recordKeepsEntry ? outgoing->savedContext : entryCopy;

  // Resumed: the fiber layer restored this fiber's MXCSR, `mxcsr`; reapply the guest's mode over it.
  // Read field by field, as the switching side wrote it: one wide load over those narrower stores stalls.
  const bool prevLoaded = ctx != nullptr && g_loadedForResume.thread == prev && g_loadedForResume.ctx == ctx &&
                          isSelf(g_loadedForResume.fiber);
  GuestFiber* const loadedRecord = g_loadedForResume.record;
  g_loadedForResume = {};
  uint32_t currentThread = 0;
  uint32_t currentContext = 0;
  try {
    const PlainRecord low = LowGlobals();
    currentThread = low.Word(kLowCurrentThread);
    currentContext = low.Word(kLowCurrentContext);
  } catch (const Memory::AccessViolation&) {
    currentThread = currentContext = 0;
  }
  if (prev != 0 && currentThread == prev && currentContext == prev) {
    GuestFiber* record = nullptr;
    if (prevLoaded) {
      record = loadedRecord;  // the switching side loaded prev's registers into ctx just now
      QzrApplyHostNiModeOver(mxcsr, ctx->fpscr);
    } else if (record = FindRecord(prev); record != nullptr && ctx != nullptr) {
      ApplyRegisters(ctx, record->savedContext);
    }
    if (record != nullptr) {
      const RecordWrite write;
      record->fiberState = ThreadState::Running;
    }
    s_currentGuestThread = prev;
  } else {
    if (ctx != nullptr) ApplyRegisters(ctx, entry);
    s_currentGuestThread = 0;
  }
  if (g_escapedException != nullptr && HostContext::IsCurrent(s_schedulerFiber)) {
    std::rethrow_exception(std::exchange(g_escapedException, nullptr));
  }
}

GuestFiber* GuestFiberManager::GetFiberElsewhere(uint32_t thread) {
  std::lock_guard lock(s_mutex);
  return FindRecordLocked(thread);
}

bool GuestFiberManager::IsTerminatedElsewhere(uint32_t thread) {
  const std::optional<GuestFiber> record = SnapshotFiber(thread);
  return record.has_value() && record->terminated;
}

std::optional<GuestFiber> GuestFiberManager::SnapshotFiber(uint32_t thread) {
  static_assert(std::is_trivially_copyable_v<GuestFiber>);
  std::lock_guard lock(s_mutex);  // no record is made or erased while it is held
  const GuestFiber* record = FindRecordLocked(thread);
  if (record == nullptr) return std::nullopt;
  if (OnGuestHostThread()) return *record;
  // The guest's host thread changes the contents meanwhile without the lock: copy until no change overlapped.
  GuestFiber copy;
  for (;;) {
    const uint32_t before = s_recordSequence.load(std::memory_order_acquire);
    if ((before & 1) == 0) {
      std::memcpy(static_cast<void*>(&copy), record, sizeof(copy));
      std::atomic_thread_fence(std::memory_order_acquire);
      if (s_recordSequence.load(std::memory_order_relaxed) == before) return copy;
    }
    std::this_thread::yield();
  }
}

bool GuestFiberManager::RegisterMainThreadAsFiber(uint32_t thread, CpuContext* ctx) {
  if (!s_initialized) {
    OsLog("RegisterMainThreadAsFiber called before initialization!");
    return false;
  }
  std::lock_guard lock(s_mutex);
  if (s_fibers.contains(thread)) return true;
  GuestFiber record;
  record.hostFiber = s_schedulerFiber;
  if (ctx != nullptr) record.savedContext = *ctx;
  record.fiberState = ThreadState::Running;
  record.isMainThread = true;
  s_fibers.emplace(thread, record);
  s_currentGuestThread = thread;
  return true;
}

void GuestFiberManager::ExitGuestThread(uint32_t thread, ThreadState state) {
  std::lock_guard lock(s_mutex);
  const auto it = s_fibers.find(thread);
  if (it == s_fibers.end()) return;
  GuestFiber& record = it->second;
  record.fiberState = state;
  record.terminated = true;
  if (s_currentGuestThread == thread) s_currentGuestThread = 0;
  if (record.hostFiber != nullptr && !record.isMainThread) {
    if (HostContext::IsCurrent(record.hostFiber)) {
      s_fibersPendingDelete.push_back(record.hostFiber);
    } else {
      HostContext::Destroy(record.hostFiber);
    }
    record.hostFiber = nullptr;
  }
}

void GuestFiberManager::PurgePendingFibers() {
  if (s_fibersPendingDelete.empty()) return;  // only this host thread fills the list: no lock needed to look
  std::vector<HostContext::Fiber*> pending;
  {
    std::lock_guard lock(s_mutex);
    pending.swap(s_fibersPendingDelete);
  }
  for (HostContext::Fiber* fiber : pending) {
    if (fiber == nullptr) continue;
    if (HostContext::IsCurrent(fiber)) {
      std::lock_guard lock(s_mutex);
      s_fibersPendingDelete.push_back(fiber);
    } else {
      HostContext::Destroy(fiber);
    }
  }
}

void GuestFiberManager::ResumeGuestThread(uint32_t thread) {
  std::lock_guard lock(s_mutex);
  const auto it = s_fibers.find(thread);
  if (it == s_fibers.end()) {
    OsLog("ResumeGuestThread: no fiber for 0x{:x}", thread);
  } else if (it->second.terminated) {
    OsLog("ResumeGuestThread: thread 0x{:x} already terminated", thread);
  } else {
    it->second.fiberState = ThreadState::Ready;
  }
}

void GuestFiberManager::SuspendGuestThread(uint32_t thread) {
  std::lock_guard lock(s_mutex);
  if (const auto it = s_fibers.find(thread); it != s_fibers.end()) it->second.fiberState = ThreadState::Waiting;
}

void GuestFiberManager::ProcessTimerEvents(CpuContext* ctx) {
  for (uint32_t n = TakeOwedRetraces(kMaxForcedRetraces); n > 0; --n) OsHleInternal::ActiveSchedulerPumps().forceRetrace(ctx);
}
}  // namespace Fiber
