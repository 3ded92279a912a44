// A fixed pool of threads that claims chunks of one job's indices through a shared counter.
#include "tessera/interpolation/interpolation_worker_pool.h"

#include <algorithm>

namespace tessera::gx {
namespace {
constexpr uint64_t kChunk = 16;
constexpr uint32_t kMaxWorkers = 6;

// Blocks (on a futex, not a spin) until `counter` reads 0; its last decrement notifies.
void wait_for_zero(const std::atomic<uint64_t>& counter) {
  for (uint64_t value = counter.load(); value != 0; value = counter.load()) counter.wait(value);
}
}  // namespace

uint32_t interpolation_worker_count(uint32_t hardwareThreads) {
  return hardwareThreads < 3 ? 0 : std::min(hardwareThreads - 1, kMaxWorkers);
}

InterpolationWorkerPool& InterpolationWorkerPool::instance() {
  static auto* pool = new InterpolationWorkerPool(interpolation_worker_count(std::thread::hardware_concurrency()));
  return *pool;
}

InterpolationWorkerPool::InterpolationWorkerPool(uint32_t workerCount) {
  workers.reserve(workerCount);
  for (uint32_t i = 0; i < workerCount; ++i) workers.emplace_back([this] { WorkerMain(); });
}

InterpolationWorkerPool::~InterpolationWorkerPool() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& worker : workers) worker.join();
}

void InterpolationWorkerPool::RunChunks(const Job& work, uint64_t indexCount) {
  for (;;) {
    const uint64_t start = next.fetch_add(kChunk);
    if (start >= indexCount) return;
    const uint64_t stop = std::min(start + kChunk, indexCount);
    for (uint64_t i = start; i < stop; ++i) work(i);
    if (remaining.fetch_sub(stop - start) == stop - start) remaining.notify_all();
  }
}

void InterpolationWorkerPool::WorkerMain() {
  uint64_t served = 0;
  for (;;) {
    const Job* work = nullptr;
    uint64_t indexCount = 0;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping || (open && generation != served); });
      if (stopping) return;
      served = generation;
      work = job;
      indexCount = count;
      active.fetch_add(1);
    }
    RunChunks(*work, indexCount);
    if (active.fetch_sub(1) == 1) active.notify_all();
  }
}

void InterpolationWorkerPool::run(uint64_t indexCount, const Job& work) {
  {
    std::lock_guard lock(mutex);
    job = &work;
    count = indexCount;
    next = 0;
    remaining = indexCount;
    ++generation;
    open = true;
  }
  wake.notify_all();
  RunChunks(work, indexCount);
  wait_for_zero(remaining);
  {
    // From here no worker can join; one that joined finds no index left and leaves.
    std::lock_guard lock(mutex);
    open = false;
    job = nullptr;
  }
  wait_for_zero(active);
}
}  // namespace tessera::gx
