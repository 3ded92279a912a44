// Pacing accuracy of the present step on the host clock: 600 paced presents, each held to the next retrace, and
// how far past its retrace each one returned (mean and worst), with and without game work in the frame. The
// renderer hooks do nothing, so this is a lower bound: the demo guest's real frames through the frame core pay
// for their rendering as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "hle/os/interrupts.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_retrace.h"
#include "hle/vi/vi_state.h"
#include "memory/memory_regions.h"

namespace {
using namespace std::chrono;

constexpr int kFrames = 600;

struct Deviations {
  bool waited = false;  // the present waited for a retrace
  int64_t sumNanos = 0;
  int64_t worstNanos = 0;
  int samples = 0;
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
      if (g_deviations.waited) {
        const int64_t late = SteadyNanos() - LastRetraceHostNanos();
        g_deviations.sumNanos += late;
        g_deviations.worstNanos = std::max(g_deviations.worstNanos, std::abs(late));
        ++g_deviations.samples;
      }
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
  const double samples = std::max(g_deviations.samples, 1);
  state.counters["waits"] = g_deviations.samples;
  state.counters["mean_late_us"] = static_cast<double>(g_deviations.sumNanos) / samples / 1000.0;
  state.counters["worst_late_us"] = static_cast<double>(g_deviations.worstNanos) / 1000.0;
}
BENCHMARK(BM_PacedPresentDeviationLowerBoundNoOpRenderer)->Arg(0)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace
