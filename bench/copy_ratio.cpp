// The memcpy baseline and the ratio counter of the byte-path benchmarks.
#include "copy_ratio.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace bench {
double CopyNanoseconds(size_t byteCount) {
  // The batch size below divides by byteCount, so zero has to leave here.
  if (byteCount == 0) return 0.0;
  std::vector<uint8_t> source(byteCount, 0x5A);
  // Both vectors are written in full as they are built, so first-touch page faults fall outside
  // the timed batches.
  std::vector<uint8_t> target(byteCount);
  // About 8 MiB a batch, and at least 16 copies.
  const size_t copies = std::max<size_t>(16, (size_t{8} << 20) / byteCount);
  std::array<double, 5> batches{};
  // For 640 bytes a batch is 13,107 copies; for 1 MiB the quotient of 8 is raised to 16.
  for (double& batch : batches) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < copies; ++i) {
      std::memcpy(target.data(), source.data(), byteCount);
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
    }
    batch = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / copies;
  }
  std::sort(batches.begin(), batches.end());
  return batches[batches.size() / 2];
}

void CopyRatio::Report(benchmark::State& state, uint64_t bytesPerIteration) const {
  // Read before CopyNanoseconds runs, so the baseline's own copies do not count towards the loop.
  const double elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_).count();
  if (state.iterations() == 0 || elapsed <= 0.0 || bytesPerIteration == 0) return;
  const double perIteration = elapsed / static_cast<double>(state.iterations());
  // Both times are for the same number of bytes, so 0.5 means the loop took twice as long as
  // memcpy.
  state.counters["vs_memcpy"] = CopyNanoseconds(bytesPerIteration) / perIteration;
  state.counters["bytes_per_ns"] = static_cast<double>(bytesPerIteration) / perIteration;
}
}  // namespace bench
