// Appending GX commands to the FIFO one value at a time, against copying the same bytes at once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tessera/fifo/fifo.h"
#include "tessera/gx/gx_commands.h"

namespace {
constexpr int kLoads = 10000;  // BP loads of five bytes each, as a run of setters writes them

void BM_FifoBpLoads(benchmark::State& state) {
  tessera::gx::fifo::init();
  for (auto _ : state) {
    tessera::gx::fifo::clear_buffer();
    for (int i = 0; i < kLoads; ++i) tessera::gx::write_bp(0xC0000000u | static_cast<uint32_t>(i));
    benchmark::DoNotOptimize(tessera::gx::fifo::get_buffer_data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLoads * 5);
  tessera::gx::fifo::init();
}
BENCHMARK(BM_FifoBpLoads);

// The bare host operation: one copy of the same 50,000 bytes.
void BM_CopyBpLoads(benchmark::State& state) {
  const std::vector<uint8_t> bytes(kLoads * 5, 0x61);
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLoads * 5);
}
BENCHMARK(BM_CopyBpLoads);
}  // namespace
