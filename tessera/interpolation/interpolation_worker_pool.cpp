// A fixed pool of threads that claims chunks of one job's indices through a shared counter. Waking a sleeping
// thread costs tens of microseconds, so workers spin a short while after each run or wake, the caller spins for
// the last chunks, and a woken worker wakes the other sleepers instead of the caller.
#include "tessera/interpolation/interpolation_worker_pool.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>

namespace tessera::gx {
namespace {
constexpr uint32_t kMaxWorkers = 6;
// How long a worker stays ready for the next run of a frame, and how long the caller spins before it sleeps.
constexpr auto kWorkerSpin = std::chrono::microseconds(300);
// About the time from a wake until the woken workers run.
constexpr auto kWakeUnderWay = std::chrono::microseconds(150);
constexpr auto kCallerSpin = std::chrono::milliseconds(2);

// Spins until `done()` or `budget` passed; true when done.
template <typename Done>
bool SpinUntil(const Done& done, std::chrono::steady_clock::duration budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
      _mm_pause();
    }
    if (std::chrono::steady_clock::now() >= deadline) return done();
  }
}

// Spins for a while, then blocks on a futex until `counter` reads 0; its last decrement notifies.
void wait_for_zero(const std::atomic<uint64_t>& counter) {
  if (SpinUntil([&] { return counter.load() == 0; }, kCallerSpin)) return;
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
  stopping = true;
  ++wakeWord;
  wakeWord.notify_all();
  for (std::thread& worker : workers) worker.join();
}

void InterpolationWorkerPool::RunChunks(const Job& work, uint64_t indexCount, uint64_t indexChunk) {
  for (;;) {
    const uint64_t start = next.fetch_add(indexChunk);
    if (start >= indexCount) return;
    const uint64_t stop = std::min(start + indexChunk, indexCount);
    for (uint64_t i = start; i < stop; ++i) work(i);
    if (remaining.fetch_sub(stop - start) == stop - start) remaining.notify_all();
  }
}

bool InterpolationWorkerPool::SpinForRun(uint64_t served) const {
  return SpinUntil(
      [&] {
        const uint64_t generation = openGeneration.load();
        return stopping.load() || (generation != 0 && generation != served);
      },
      kWorkerSpin);
}

void InterpolationWorkerPool::WakeSleepers() {
  if (sleepers.load() == 0) return;
  ++wakeWord;
  wakeWord.notify_all();
}

void InterpolationWorkerPool::SleepUnlessRun(uint64_t served) {
  // Counted before the last look, so that a caller opening a run after it sees a sleeper to wake.
  ++sleepers;
  const uint32_t word = wakeWord.load();
  const uint64_t generation = openGeneration.load();
  if (!stopping.load() && (generation == 0 || generation == served)) wakeWord.wait(word);
  --sleepers;
  // The caller wakes one sleeper; the first one up after each of its wakes wakes the rest. A worker woken by
  // another passes nothing on, or the workers would keep waking each other and never rest.
  const uint32_t request = wakeRequests.load();
  if (passedRequest.exchange(request) != request) WakeSleepers();
}

void InterpolationWorkerPool::WorkerMain() {
  uint64_t served = 0;
  for (;;) {
    if (!SpinForRun(served)) {
      SleepUnlessRun(served);
      continue;
    }
    if (stopping.load()) return;
    const uint64_t generation = openGeneration.load();
    if (generation == 0 || generation == served) continue;
    served = generation;
    active.fetch_add(1);
    // Still open after counting in: the caller cannot have returned, nor changed the job, before this worker
    // leaves `active`.
    if (openGeneration.load() == generation) RunChunks(*job, count, chunk);
    if (active.fetch_sub(1) == 1) active.notify_all();
  }
}

void InterpolationWorkerPool::wake() {
  if (sleepers.load() == 0) return;
  lastWake = std::chrono::steady_clock::now();
  ++wakeRequests;
  ++wakeWord;
  wakeWord.notify_one();
}

void InterpolationWorkerPool::WakeUnlessUnderWay() {
  if (std::chrono::steady_clock::now() - lastWake > kWakeUnderWay) wake();
}

void InterpolationWorkerPool::run(uint64_t indexCount, const Job& work, uint64_t indexChunk) {
  indexChunk = std::max<uint64_t>(indexChunk, 1);
  job = &work;
  count = indexCount;
  chunk = indexChunk;
  next = 0;
  remaining = indexCount;
  openGeneration = ++lastGeneration;
  WakeUnlessUnderWay();
  RunChunks(work, indexCount, indexChunk);
  wait_for_zero(remaining);
  // From here no worker can join; one that counted itself in sees the run closed, or finds no index left.
  openGeneration = 0;
  wait_for_zero(active);
}
}  // namespace tessera::gx
