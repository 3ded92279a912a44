// The interpolation worker pool: its size rule, and every index run exactly once per run under stress, with no
// worker touching a job after its run returned.
#include "tessera/interpolation/interpolation_worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace tessera::gx {
namespace {
TEST(InterpolationWorkerPoolTest, SizeFollowsTheHardwareThreads) {
  for (const auto& [threads, workers] :
       std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 3}, {7, 6}, {16, 6}, {64, 6}}) {
    EXPECT_EQ(interpolation_worker_count(threads), workers) << threads;
  }
}

TEST(InterpolationWorkerPoolTest, WithoutWorkersTheCallerRunsEveryIndex) {
  InterpolationWorkerPool pool(0);
  std::vector<int> hits(100);
  const std::thread::id caller = std::this_thread::get_id();
  bool otherThread = false;
  pool.run(hits.size(), [&](uint64_t i) {
    ++hits[i];
    otherThread |= std::this_thread::get_id() != caller;
  });
  EXPECT_FALSE(otherThread);
  for (int h : hits) EXPECT_EQ(h, 1);
}

// Many short runs whose job sleeps at random points, so that workers wake late and overlap the next run; now and
// then the caller pauses long enough for the workers to fall asleep, some runs are announced by a wake first, and
// the chunk size varies.
// A job called after its run returned, or an index run twice or never, is counted.
TEST(InterpolationWorkerPoolTest, ShortJitteredRunsNeverLeakIntoEachOther) {
  InterpolationWorkerPool pool(6);
  std::atomic<uint64_t> currentRun{0};
  std::atomic<uint64_t> staleCalls{0};
  std::mt19937 random(31);
  std::vector<std::atomic<uint32_t>> hits(256);
  uint64_t wrongCounts = 0;
  for (uint64_t run = 1; run <= 4000; ++run) {
    const uint64_t count = random() % 200;
    const uint32_t jitterEvery = 1 + random() % 40;
    const uint64_t chunk = random() % 20;  // 0 runs as 1
    for (uint64_t i = 0; i < count; ++i) hits[i] = 0;
    currentRun = run;
    if (run % 3 == 0) pool.wake();
    pool.run(count, [&, run](uint64_t i) {
      if (currentRun.load() != run) ++staleCalls;
      if (i % jitterEvery == 0) std::this_thread::sleep_for(std::chrono::microseconds(i % 3 == 0 ? 50 : 1));
      ++hits[i];
    }, chunk);
    currentRun = 0;
    for (uint64_t i = 0; i < count; ++i) wrongCounts += hits[i] != 1;
    if (run % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 100));
    if (run % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(staleCalls.load(), 0u);
  EXPECT_EQ(wrongCounts, 0u);
}
}  // namespace
}  // namespace tessera::gx
