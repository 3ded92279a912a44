// How far scheduled waits land from their times (mean lateness, 99th percentile and worst distance), and the same
// schedule slept with a bare sleep_until to hold them against in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

struct ScheduleDeviation {
  double meanLateMicros = 0;
  double p99Micros = 0;
  double worstMicros = 0;
};

ScheduleDeviation SummarizeLateness(const std::vector<int64_t>& lateNanos);

// `frames` sleeps with std::this_thread::sleep_until, one every `intervalNanos`; how late each one returned.
std::vector<int64_t> BareSleepUntilLateness(int frames, int64_t intervalNanos);

// The measured figures, the bare ones, and each as a ratio to the bare one.
void ReportAgainstBareSleep(benchmark::State& state, const ScheduleDeviation& measured, const ScheduleDeviation& bare);
