// The frame boundary: the finished frame buffer, the present schedule handed to the renderer, the paced report
// and the wait that holds a fast game at one present per retrace.
#include "hle/audio/audio_poll.h"
#include "hle/vi/renderer_frame.h"
#include "hle/os/alarm_queue.h"
#include "hle/vi/pacing_sleep.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_retrace.h"
#include "hle/vi/vi_state.h"

namespace ViHle {
namespace {
using std::chrono::nanoseconds;

// While more than this remains, the wait goes in 1 ms slices that keep alarms and audio running.
constexpr nanoseconds kFinalWaitThreshold{1'500'001};
constexpr nanoseconds kWaitSlice = std::chrono::milliseconds(1);
constexpr std::chrono::microseconds kFinalSpinMargin{500};
constexpr std::chrono::microseconds kSliceMargin{750};
constexpr int kAlarmsPerSlice = 8;

struct PacedFrame {
  bool noNewRetrace = false;
  GuestClock::TimePoint waitUntil{};
};

// Sets the present schedule and reports whether the game kept pace (at most one retrace since the last paced
// present).
PacedFrame SchedulePacedPresent(const FrameHooks& hooks) {
  GuestClock::TimePoint lastRetrace;
  nanoseconds period;
  uint32_t retraceCount;
  GuestClock::TimePoint hostLast;
  {
    std::lock_guard lock(g_viMutex);
    InitializeLocked();
    lastRetrace = g_vi.lastRetrace;
    period = g_vi.Period();
    retraceCount = g_vi.retraceCount;
    hostLast = GuestClock::ToHostTime(lastRetrace);
  }
  const uint32_t previous = s_lastPacedRetraceCount;
  s_lastPacedRetraceCount = retraceCount;
  hooks.reportProducerPaced(static_cast<uint32_t>(retraceCount - previous) < 2);

  const int64_t candidate = (hostLast + period).time_since_epoch().count();
  const int64_t anchor = (s_lastPresentAnchorNanos == 0 || candidate > s_lastPresentAnchorNanos)
                             ? candidate
                             : s_lastPresentAnchorNanos + period.count();
  s_lastPresentAnchorNanos = anchor;
  hooks.setPresentSchedule(static_cast<uint64_t>(anchor), static_cast<uint64_t>(period.count()));
  return {retraceCount == previous, lastRetrace + period};
}

// Waits for the retrace at waitUntil: 1 ms slices with alarms and audio in between, a precise final stretch.
void WaitForRetrace(GuestClock::TimePoint waitUntil) {
  for (;;) {
    const GuestClock::TimePoint now = GuestClock::SchedulingNow();
    const nanoseconds remaining = waitUntil - now;
    if (remaining <= nanoseconds::zero()) break;
    if (remaining < kFinalWaitThreshold) {
      ViPacing::SleepPreciselyUntil(waitUntil, true, kFinalSpinMargin);
      break;
    }
    ViPacing::SleepPreciselyUntil(now + kWaitSlice, false, kSliceMargin);
    OS_HLE_ProcessAlarmsDeferred(kAlarmsPerSlice);
    Audio_HLE_PollDeferred();
  }
  VI_HLE_ProcessRetracesDeferred(1);
  std::lock_guard lock(g_viMutex);
  s_lastPacedRetraceCount = g_vi.retraceCount;
}
}  // namespace
}  // namespace ViHle

using namespace ViHle;

extern "C" {
void VI_HLE_SetXfbReady(uint32_t xfb) {
  std::lock_guard lock(g_viMutex);
  g_vi.xfbReady = true;
  g_vi.readyXfb = xfb;
  if (g_vi.currentXfb == 0 && g_vi.shownXfb == 0) {
    g_vi.shownXfb = g_vi.currentXfb = g_vi.nextXfb = xfb;
    WriteGuestStateLocked();
  } else if (g_vi.currentXfb != xfb) {
    g_vi.currentXfb = g_vi.nextXfb = xfb;
  }
}

void VI_HLE_PresentFrame(bool clearXfbReady, bool paced) {
  if (s_presentSequenceActive.exchange(true)) return;
  struct Clear {
    ~Clear() { s_presentSequenceActive = false; }
  } clear;
  const FrameHooks& hooks = ActiveFrameHooks();
  PacedFrame frame;
  if (paced) {
    frame = SchedulePacedPresent(hooks);
  } else {
    s_lastPresentAnchorNanos = 0;
    hooks.setPresentSchedule(0, 0);
  }
  hooks.endFrame();
  if (frame.noNewRetrace) WaitForRetrace(frame.waitUntil);
  hooks.advancePresentedFrame();
  g_tesseraFrameActive = false;
  g_tesseraFrameHadWork = false;
  if (clearXfbReady) {
    std::lock_guard lock(g_viMutex);
    g_vi.xfbReady = false;
    g_vi.readyXfb = 0;
  }
  hooks.pumpEvents();
  BeginRendererFrame();
}
}
