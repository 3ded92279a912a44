// The lateness summary and the bare sleep_until schedule that the pacing benchmarks report against.
#include "schedule_deviation.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A bare figure of zero gives 0 instead of a division by zero, so a reported ratio of 0 can also
// mean that there was nothing to compare with.
double Ratio(double measured, double bare) { return bare != 0 ? measured / bare : 0; }
}  // namespace

// The mean keeps the sign, so early and late wake-ups cancel, while the 99th percentile and the
// worst case use absolute distance. Lateness of -2000, 1000 and 4000 ns gives a mean of 1 µs, a
// p99 of 2 µs (index 2 * 99 / 100 = 1) and a worst of 4 µs. Empty input returns early, before the
// division and back().
ScheduleDeviation SummarizeLateness(const std::vector<int64_t>& lateNanos) {
  if (lateNanos.empty()) return {};
  int64_t sum = 0;
  std::vector<int64_t> distance(lateNanos.size());
  for (size_t i = 0; i < lateNanos.size(); ++i) {
    sum += lateNanos[i];
    distance[i] = std::abs(lateNanos[i]);
  }
  std::sort(distance.begin(), distance.end());
  const auto micros = [](int64_t nanos) { return static_cast<double>(nanos) / 1000.0; };
  return {static_cast<double>(sum) / static_cast<double>(lateNanos.size()) / 1000.0,
          micros(distance[(distance.size() - 1) * 99 / 100]), micros(distance.back())};
}

std::vector<int64_t> BareSleepUntilLateness(int frames, int64_t intervalNanos) {
  std::vector<int64_t> late;
  late.reserve(static_cast<size_t>(frames));
  int64_t target = SteadyNanos() + intervalNanos;
  // Targets advance by the fixed interval from the first one, not from the actual wake-up, so one
  // late return does not shift the rest of the schedule.
  for (int frame = 0; frame < frames; ++frame, target += intervalNanos) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(target)));
    late.push_back(SteadyNanos() - target);
  }
  return late;
}

void ReportAgainstBareSleep(benchmark::State& state, const ScheduleDeviation& measured, const ScheduleDeviation& bare) {
  state.counters["mean_late_us"] = measured.meanLateMicros;
  state.counters["p99_us"] = measured.p99Micros;
  state.counters["worst_us"] = measured.worstMicros;
  state.counters["bare_mean_late_us"] = bare.meanLateMicros;
  state.counters["bare_p99_us"] = bare.p99Micros;
  state.counters["bare_worst_us"] = bare.worstMicros;
  state.counters["mean_ratio_to_bare"] = Ratio(measured.meanLateMicros, bare.meanLateMicros);
  state.counters["p99_ratio_to_bare"] = Ratio(measured.p99Micros, bare.p99Micros);
  state.counters["worst_ratio_to_bare"] = Ratio(measured.worstMicros, bare.worstMicros);
}
