// Present timing: how far the presenter's precise wait lands from 600 scheduled present times (timed on the bench
// thread, without presents), against a bare sleep_until, idle and with every core busy; and how long the game
// thread waits for the frame worker per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_renderer.h"
#include "schedule_deviation.h"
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

// How late each of 600 scheduled waits returned.
template <typename Wait>
std::vector<int64_t> MeasureSchedule(Wait wait) {
  std::vector<int64_t> late;
  late.reserve(kFrames);
  int64_t target = SteadyNanos() + kIntervalNanos;
  for (int frame = 0; frame < kFrames; ++frame, target += kIntervalNanos) late.push_back(wait(target) - target);
  return late;
}

// The presenter's precise wait on this thread (no presents), against a bare sleep_until of the same schedule.
// Arg 0: idle, 1: all cores busy.
void BM_PreciseWaitScheduleDeviation(benchmark::State& state) {
  // As on the presenter thread.
  tessera::platform::set_thread_timer_slack(1, nullptr);
  const BusyCores load(state.range(0) != 0);
  ScheduleDeviation precise, bare;
  for (auto _ : state) {
    precise = SummarizeLateness(MeasureSchedule([](int64_t target) { return tessera::wait_until_precise(target); }));
    bare = SummarizeLateness(BareSleepUntilLateness(kFrames, kIntervalNanos));
  }
  ReportAgainstBareSleep(state, precise, bare);
}
BENCHMARK(BM_PreciseWaitScheduleDeviation)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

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
