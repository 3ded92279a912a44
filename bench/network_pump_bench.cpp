// An idle pass of the network completion pump (nothing pending), against the mutex round-trip of its completion
// queue that it may cost.
#include <benchmark/benchmark.h>

#include <mutex>

#include "cpu/cpu_context.h"
#include "hle/net/network_completions.h"

namespace {
void BM_IdleNetworkPump(benchmark::State& state) {
  CpuContext ctx{};
  for (auto _ : state) benchmark::DoNotOptimize(Network_HLE_ProcessCompletions(&ctx));
}
BENCHMARK(BM_IdleNetworkPump);

void BM_MutexRoundTrip(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_MutexRoundTrip);
}  // namespace
