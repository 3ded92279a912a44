// The interpolation worker pool: its size rule, and every index run exactly once per run under stress, with no
// worker touching a job after its run returned, and workers that rest once the runs stop.
#include "tessera/interpolation/interpolation_worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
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
// The process's threads, by id.
std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(entry.path().filename());
  return ids;
}

// Nanoseconds thread `id` has run on a processor.
uint64_t RunNanoseconds(const std::string& id) {
  std::ifstream stat("/proc/self/task/" + id + "/schedstat");
  uint64_t ns = 0;
  stat >> ns;
  return ns;
}

// Frames of wakes and runs at uneven intervals leave workers falling asleep at different moments; once the frames
// stop, every worker sleeps within its short spin, and sleeping workers use no processor time.
TEST(InterpolationWorkerPoolTest, WorkersRestOnceTheRunsStop) {
  const std::set<std::string> before = ThreadIds();
  InterpolationWorkerPool pool(6);
  std::vector<std::string> workers;
  for (const std::string& id : ThreadIds()) {
    if (!before.contains(id)) workers.push_back(id);
  }
  ASSERT_GE(workers.size(), 1u);
  std::mt19937 random(7);
  std::atomic<uint64_t> sum{0};
  auto busy = [](std::chrono::microseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
  };
  // Finalize's pattern: a wake, some serial work, two runs; frames back to back, now and then a pause.
  for (int frame = 0; frame < 3000; ++frame) {
    pool.wake();
    busy(std::chrono::microseconds(random() % 60));
    for (int pass = 0; pass < 2; ++pass) pool.run(256, [&](uint64_t i) { sum += i; }, 4);
    if (frame % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 700));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto used = [&] {
    uint64_t ns = 0;
    for (const std::string& id : workers) ns += RunNanoseconds(id);
    return ns;
  };
  const uint64_t start = used();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint64_t idle = used() - start;
  // Spinning workers would use about 500 ms each here; a few stray microseconds are all a sleeper may take.
  EXPECT_LT(idle, 50'000'000u) << workers.size() << " workers used " << idle / 1000 << " us while no run came";
  EXPECT_EQ(sum.load(), 6000u * (255u * 256u / 2));
}
}  // namespace
}  // namespace tessera::gx
