// Encoding and decoding a full 128-sample motion batch, against copying its 23,192 bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "hle/netplay/motion_codec.h"
#include "support/motion_batches.h"

namespace {
using namespace Quenbrisk::Netplay;

// The batch is built once before the loop, so only the encoding is timed. Handing the result's
// data pointer to DoNotOptimize keeps the call from being dropped as unused.
void BM_EncodeMotionBatch(benchmark::State& state) {
  const MotionBatch batch = test_support::MakeBatch(1, 2, 0, kMaxBatchSamples);
  for (auto _ : state) benchmark::DoNotOptimize(EncodeMotionBatch(batch).data());
}
BENCHMARK(BM_EncodeMotionBatch);

void BM_DecodeMotionBatch(benchmark::State& state) {
  const std::vector<uint8_t> bytes = EncodeMotionBatch(test_support::MakeBatch(1, 2, 0, kMaxBatchSamples));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeMotionBatch(bytes).samples.data());
}
BENCHMARK(BM_DecodeMotionBatch);

void BM_CopyBatchBytes(benchmark::State& state) {
  const std::vector<uint8_t> bytes = EncodeMotionBatch(test_support::MakeBatch(1, 2, 0, kMaxBatchSamples));
  for (auto _ : state) {
    // A new vector on each pass puts an allocation and a release into the baseline; copying into
    // one reused buffer would time the bytes alone.
    std::vector<uint8_t> copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyBatchBytes);
}  // namespace
