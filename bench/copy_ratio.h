// The bare host operation the byte paths are measured against: one memcpy into a preallocated buffer, timed in the
// same run so that the ratio holds on a shared machine.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace bench {
// Nanoseconds one memcpy of `byteCount` bytes into a preallocated buffer takes now (the median of a few batches).
double CopyNanoseconds(size_t byteCount);

// Times a benchmark's loop from construction to Report, which sets the counter "vs_memcpy": the loop's bytes per
// nanosecond over the copy's, for `bytesPerIteration` bytes an iteration.
class CopyRatio {
 public:
  CopyRatio() : start_(std::chrono::steady_clock::now()) {}
  void Report(benchmark::State& state, uint64_t bytesPerIteration) const;

 private:
  std::chrono::steady_clock::time_point start_;
};
}  // namespace bench
