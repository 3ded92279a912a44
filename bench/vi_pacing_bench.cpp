// Pacing accuracy of the present step on the host clock: 600 paced presents, each held to the next retrace, and
// how far past its retrace each one returned (mean, 99th percentile and worst: one frame in 600 swings with host
// stalls), with and without game work in the frame. The renderer hooks do nothing, so this is a lower bound: the
// demo guest's real frames through the frame core pay for their rendering as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "hle/os/interrupts.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_retrace.h"
#include "hle/vi/vi_state.h"
#include "memory/memory_regions.h"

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
  std::vector<int64_t>& late = g_deviations.lateNanos;
  int64_t sum = 0;
  for (const int64_t nanos : late) sum += nanos;
  std::vector<int64_t> distance(late.size());
  std::transform(late.begin(), late.end(), distance.begin(), [](int64_t nanos) { return std::abs(nanos); });
  std::sort(distance.begin(), distance.end());
  const auto percentile = [&](size_t per100) {
    return distance.empty() ? 0.0 : static_cast<double>(distance[(distance.size() - 1) * per100 / 100]) / 1000.0;
  };
  const double waits = static_cast<double>(late.size());
  state.counters["waits"] = waits;
  state.counters["mean_late_us"] = static_cast<double>(sum) / std::max(waits, 1.0) / 1000.0;
  state.counters["p99_late_us"] = percentile(99);
  state.counters["worst_late_us"] = percentile(100);
}
BENCHMARK(BM_PacedPresentDeviationLowerBoundNoOpRenderer)->Arg(0)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace
