// Pacing accuracy of the present step on the host clock: 600 paced presents, each held to the next retrace, and
// how far past its retrace each one returned (mean, 99th percentile and worst: one frame in 600 swings with host
// stalls), with and without game work in the frame, against a bare sleep_until on the retrace schedule. The renderer hooks do nothing, so this is a lower bound: the
// demo guest's real frames through the frame core pay for their rendering as well.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "hle/os/interrupts.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_retrace.h"
#include "hle/vi/vi_state.h"
#include "memory/memory_regions.h"
#include "schedule_deviation.h"

namespace {
using namespace std::chrono;

constexpr int kFrames = 600;

struct Deviations {
  bool waited = false;           // the present waited for a retrace
  std::vector<int64_t> lateNanos;  // one per present that waited
} g_deviations;

int64_t SteadyNanos() { return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count(); }

// The host time of the last retrace, which a present that waited has just produced.
int64_t LastRetraceHostNanos() {
  std::lock_guard lock(g_viMutex);
  return GuestClock::ToHostTime(g_vi.lastRetrace).time_since_epoch().count();
}

// A renderer that notes, at the next frame's begin (right after the present's wait), how late the wait ended.
constexpr ViHle::FrameHooks kMeasuringHooks{
    [] {},
    [] {
      if (g_deviations.waited) g_deviations.lateNanos.push_back(SteadyNanos() - LastRetraceHostNanos());
      return true;
    },
    [] {},
    [](uint64_t, uint64_t) {},
    [](bool) {},
    [](int32_t* width, int32_t* height) { *width = *height = 0; },
    [] {},
    [] { return false; },
    [] {},
    [](const GXRenderModeObj*) {},
};

// Arg: milliseconds of game work per frame (spun), always less than a period.
void BM_PacedPresentDeviationLowerBoundNoOpRenderer(benchmark::State& state) {
  Memory::Init(Memory::Config::WiiDefaults());
  OsHleInternal::g_interrupts_enabled = true;
  const ViHle::ScopedFrameHooks hooks(kMeasuringHooks);
  const nanoseconds work = milliseconds(state.range(0));
  for (auto _ : state) {
    ViHle::ResetViState();
    g_deviations = {};
    g_deviations.lateNanos.reserve(kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
      const auto workEnd = steady_clock::now() + work;
      while (steady_clock::now() < workEnd) {
      }
      // A frame presented within the retrace of the previous one waits for the next retrace.
      uint32_t before;
      {
        std::lock_guard lock(g_viMutex);
        before = g_vi.retraceCount;
      }
      g_deviations.waited = frame > 0 && before == ViHle::s_lastPacedRetraceCount;
      VI_HLE_PresentFrame(true, true);
    }
  }
  state.counters["waits"] = static_cast<double>(g_deviations.lateNanos.size());
  // The bare host sleep on the retrace schedule, in the same run.
  const ScheduleDeviation bare = SummarizeLateness(BareSleepUntilLateness(kFrames, ViHle::kNtscPeriodUs * 1000));
  ReportAgainstBareSleep(state, SummarizeLateness(g_deviations.lateNanos), bare);
}
BENCHMARK(BM_PacedPresentDeviationLowerBoundNoOpRenderer)->Arg(0)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace
