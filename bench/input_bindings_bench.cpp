// The pad read's binding merge with nothing bound, against locking and unlocking a bare mutex: with no binding
// configured the merge must cost no more than taking its lock.
#include <benchmark/benchmark.h>

#include <mutex>

#include "hle/pad/input_bindings.h"

namespace {
void BM_ApplyWithoutBindings(benchmark::State& state) {
  PADStatus status[kPadPorts] = {};
  for (auto _ : state) {
    InputBindings::Apply(status);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_ApplyWithoutBindings);

void BM_BareMutexLock(benchmark::State& state) {
  std::mutex mutex;
  PADStatus status[kPadPorts] = {};
  for (auto _ : state) {
    const std::lock_guard lock(mutex);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_BareMutexLock);
}  // namespace
