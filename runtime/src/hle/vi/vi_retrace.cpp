// Retraces on the guest clock with a fixed phase: each is due one period after the previous one, however late
// the pump point that produces it.
#include "hle/vi/vi_retrace.h"

#include <algorithm>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/vi/renderer_frame.h"
#include "hle/os/interrupts.h"
#include "hle/os/sleep_wakeup.h"
#include "hle/vi/pacing_sleep.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_state.h"
#include "memory/memory.h"

namespace ViHle {
namespace {
// Advances the VI state one retrace at a time and runs what depends on it. The entry points decide
// how many retraces to ask for, and AdvanceRetrace lets one run at a time. ProduceRetrace changes
// g_vi under g_viMutex, then works from a copied snapshot once the lock is released: it wakes the
// waiters, runs the guest callbacks and presents. A request made from inside a retrace is dropped
// or, if owed, follows the running one.
constexpr int kPollRetraceLimit = 8;
constexpr std::chrono::nanoseconds kIdleWaitCap = std::chrono::milliseconds(1);
constexpr std::chrono::microseconds kIdleSpinMargin{500};

// What a retrace needs after the mutex is released.
struct RetraceSnapshot {
  uint32_t retraceCount;
  uint32_t preRetraceCallback;
  uint32_t postRetraceCallback;
  uint32_t currentXfb;
  bool black;
  bool xfbReady;
  uint32_t readyXfb;
};

RetraceSnapshot ProduceRetraceLocked(GuestClock::TimePoint due) {
  InitializeLocked();
  // Staged values move over together, so one retrace never mixes old and new settings. The new
  // period counts from this retrace on.
  if (g_vi.flushPending) {
    g_vi.currentXfb = g_vi.nextXfb;
    g_vi.black = g_vi.pendingBlack;
    g_vi.tvFormat = g_vi.pendingTvFormat;
    g_vi.displayWidth = g_vi.pendingDisplayWidth;
    g_vi.displayHeight = g_vi.pendingDisplayHeight;
    g_vi.displayXOrigin = g_vi.pendingDisplayXOrigin;
    g_vi.displayYOrigin = g_vi.pendingDisplayYOrigin;
    g_vi.fbWidth = g_vi.pendingFbWidth;
    g_vi.fbHeight = g_vi.pendingFbHeight;
    g_vi.periodUs = g_vi.pendingPeriodUs;
    g_vi.flushPending = false;
  }
  ++g_vi.retraceCount;
  g_vi.field ^= 1;
  g_vi.shownXfb = g_vi.currentXfb;
  // Stores the scheduled time, not the current one, which keeps the phase. With a 16666 us period,
  // a retrace due at 100000 and produced at 103000 puts the next at 116666, not 119666.
  g_vi.lastRetrace = due;
  WriteGuestStateLocked();
  return {g_vi.retraceCount, g_vi.preRetraceCallback, g_vi.postRetraceCallback, g_vi.currentXfb,
          g_vi.black,        g_vi.xfbReady,           g_vi.readyXfb};
}

void RunRetraceCallbacks(CpuContext* ctx, const RetraceSnapshot& retrace) {
  const DeferredGuestCallbackBracket bracket;  // a retrace callback never switches guest threads
  // Both callbacks receive the new count: a pre-retrace callback may leave anything in r3.
  if (retrace.preRetraceCallback != 0) {
    ctx->r[3] = retrace.retraceCount;
    InvokeIndirectCpu(retrace.preRetraceCallback, ctx);
  }
  if (retrace.postRetraceCallback != 0 && Memory::Read32(kFrameworkReadyWord) != 0) {
    ctx->r[3] = retrace.retraceCount;
    InvokeIndirectCpu(retrace.postRetraceCallback, ctx);
  }
}

void PresentFromRetrace(const RetraceSnapshot& retrace) {
  const FrameHooks& hooks = ActiveFrameHooks();
  // The finished buffer must also be the one this retrace shows; a buffer finished but not yet
  // flushed has to wait.
  const bool presentable =
      retrace.xfbReady && !retrace.black && retrace.readyXfb != 0 && retrace.readyXfb == retrace.currentXfb;
  // A black screen is presented too, but with presentable false, so the ready mark is not asked to
  // be cleared. The overlay is left out when the screen is black and no startup screen is visible.
  if (g_tesseraFrameActive && (presentable || retrace.black)) {
    if (!(retrace.black && !hooks.startupScreenVisible())) hooks.drawOverlay();
    VI_HLE_PresentFrame(presentable, false);
  } else if (g_tesseraFrameHadWork && !retrace.black && !presentable) {
    hooks.pumpEvents();
  }
}

// The destructor also runs when an exception leaves the scope. A flag left set would make later
// AdvanceRetrace calls return at once.
struct FlagClear {
  std::atomic<bool>& flag;
  ~FlagClear() { flag = false; }
};

// One retrace: the state change under the mutex, the waiters' wake-up, the callbacks and the frame cycle.
void ProduceRetrace(CpuContext* ctx, GuestClock::TimePoint due, bool present) {
  RetraceSnapshot retrace;
  {
    std::lock_guard lock(g_viMutex);
    retrace = ProduceRetraceLocked(due);
  }
  // Without a context the state still advances, but no waiter is woken and no callback runs.
  if (ctx != nullptr) {
    ctx->r[3] = kRetraceQueue;
    OSWakeupThread_HLE_8004ef10(ctx);
  }
  if (present) {
    ActiveFrameHooks().pumpEvents();
    if (!g_tesseraFrameActive) BeginRendererFrame();
  }
  if (ctx != nullptr) RunRetraceCallbacks(ctx, retrace);
  // A retrace produced while a present sequence is running must not start a second present inside
  // it.
  if (present && !s_presentSequenceActive) PresentFromRetrace(retrace);
}
}  // namespace

void AdvanceRetrace(CpuContext* ctx, GuestClock::TimePoint due, bool present) {
  // Tests and sets in one step. A nested call returns before FlagClear exists, so it cannot clear
  // the outer call's flag.
  if (s_inAdvanceRetrace.exchange(true)) return;
  {
    const FlagClear clear{s_inAdvanceRetrace};
    ProduceRetrace(ctx, due, present);
  }
  // Runs after the inner scope has cleared the flag; before that, this call would be dropped as
  // nested. The exchange uses up the request, so it yields one extra retrace.
  if (s_retraceOwed.exchange(false)) AdvanceRetrace(ctx, NextRetraceDue(), present);
}

void OweRetraceAfterCurrent() { s_retraceOwed = true; }

GuestClock::TimePoint NextRetraceDue() {
  std::lock_guard lock(g_viMutex);
  InitializeLocked();
  return g_vi.NextDue();
}

void AdvanceDueRetraces(CpuContext* ctx, int maxRetraces, bool present) {
  // Both times are read again in each round. If now is 40000 us past the due time and stands
  // still, a 16666 us period gives three retraces, at offsets 0, 16666 and 33332. Inside a running
  // retrace the due time does not move, and maxRetraces ends the loop.
  for (int produced = 0; produced < maxRetraces; ++produced) {
    const GuestClock::TimePoint now = GuestClock::SchedulingNow();
    GuestClock::TimePoint due;
    {
      std::lock_guard lock(g_viMutex);
      // NextRetraceDue would start the schedule here, so the flag is tested directly instead.
      if (!g_vi.initialized) return;
      due = g_vi.NextDue();
    }
    if (now < due) return;
    AdvanceRetrace(ctx, due, present);
  }
}
}  // namespace ViHle

using namespace ViHle;

extern "C" {
void VI_HLE_PollRetrace(CpuContext* ctx) { AdvanceDueRetraces(ctx, kPollRetraceLimit, true); }

void VI_HLE_ProcessRetracesDeferred(int count) {
  if (count <= 0) return;
  RunDeferredGuestCallbacks([count](CpuContext* scratch) { AdvanceDueRetraces(scratch, count, false); });
}

void VI_HLE_ForceRetrace(CpuContext* ctx) { AdvanceRetrace(ctx, NextRetraceDue(), true); }

bool VI_HLE_IsAdvancingRetrace() { return s_inAdvanceRetrace; }

void VI_HLE_WaitForNextRetracePoll() {
  const GuestClock::TimePoint due = NextRetraceDue();
  const GuestClock::TimePoint now = GuestClock::SchedulingNow();
  if (now >= due) return;
  const GuestClock::TimePoint cap = now + kIdleWaitCap;
  // With the retrace 5 ms away this sleeps 1 ms and passes false; with it 0.4 ms away it sleeps
  // until the retrace and passes true.
  ViPacing::SleepPreciselyUntil(std::min(due, cap), due <= cap, kIdleSpinMargin);
}
}
