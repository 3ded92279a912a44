// Present timing: how far the presenter's precise wait lands from 600 scheduled present times, against a bare
// sleep_until, idle and with every core busy; and how long the game thread waits for the frame worker per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_renderer.h"
#include "tessera/core/precise_wait.h"
#include "tessera/core/tessera.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/present.h"
#include "tessera/platform/precise_sleep.h"

namespace {
using namespace std::chrono;

constexpr int kFrames = 600;
constexpr int64_t kIntervalNanos = 16'666'667;

int64_t SteadyNanos() { return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count(); }

// Spinning threads on every core while it lives.
class BusyCores {
 public:
  explicit BusyCores(bool busy) {
    if (!busy) return;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct Deviation {
  double meanMicros = 0;
  double worstMicros = 0;
};

template <typename Wait>
Deviation MeasureSchedule(Wait wait) {
  int64_t target = SteadyNanos() + kIntervalNanos;
  int64_t sum = 0, worst = 0;
  for (int frame = 0; frame < kFrames; ++frame, target += kIntervalNanos) {
    const int64_t late = wait(target) - target;
    sum += late;
    worst = std::max(worst, std::abs(late));
  }
  return {static_cast<double>(sum) / kFrames / 1e3, static_cast<double>(worst) / 1e3};
}

// Arg 0: idle, 1: all cores busy. Counters in microseconds past the scheduled time.
void BM_PresentScheduleDeviation(benchmark::State& state) {
  // As on the presenter thread.
  tessera::platform::set_thread_timer_slack(1, nullptr);
  const BusyCores load(state.range(0) != 0);
  Deviation precise, bare;
  for (auto _ : state) {
    precise = MeasureSchedule([](int64_t target) { return tessera::wait_until_precise(target); });
    bare = MeasureSchedule([](int64_t target) {
      std::this_thread::sleep_until(steady_clock::time_point(nanoseconds(target)));
      return SteadyNanos();
    });
  }
  state.counters["mean_us"] = precise.meanMicros;
  state.counters["worst_us"] = precise.worstMicros;
  state.counters["bare_mean_us"] = bare.meanMicros;
  state.counters["bare_worst_us"] = bare.worstMicros;
  state.counters["worst_ratio_to_bare"] = bare.worstMicros > 0 ? precise.worstMicros / bare.worstMicros : 0;
}
BENCHMARK(BM_PresentScheduleDeviation)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// 600 paced empty frames through the real frame worker and presenter (needs a display): the game thread's
// wait inside tessera_end_frame per frame, and the presents per second the timing ring reports.
void BM_FrameWorkerWaitPerFrame(benchmark::State& state) {
  BenchRenderer renderer(state, "tessera_present_bench");
  if (!renderer.started()) return;
  int64_t sum = 0, worst = 0;
  TesseraPresentTiming timing{};
  for (auto _ : state) {
    int64_t anchor = SteadyNanos() + kIntervalNanos;
    for (int frame = 0; frame < kFrames; ++frame, anchor += kIntervalNanos) {
      tessera_set_present_schedule(static_cast<uint64_t>(anchor), kIntervalNanos);
      tessera_begin_frame();
      const int64_t start = SteadyNanos();
      tessera_end_frame();
      const int64_t waited = SteadyNanos() - start;
      sum += waited;
      worst = std::max(worst, waited);
      tessera::wait_until_precise(anchor);
    }
    tessera_get_present_timing(&timing);
  }
  state.counters["wait_mean_us"] = static_cast<double>(sum) / kFrames / 1e3;
  state.counters["wait_worst_us"] = static_cast<double>(worst) / 1e3;
  state.counters["presents_per_s"] = timing.presentsPerSecond;
  state.counters["interval_p95_ms"] = timing.p95IntervalMs;
  state.counters["interval_sd_ms"] = timing.stdDevIntervalMs;
}
BENCHMARK(BM_FrameWorkerWaitPerFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
