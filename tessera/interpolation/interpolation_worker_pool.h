// The threads that write interpolated uniform copies in parallel with the sealing thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tessera::gx {
// Workers for `hardwareThreads` hardware threads: none below 3, else one fewer than the threads, at most 6.
uint32_t interpolation_worker_count(uint32_t hardwareThreads);

class InterpolationWorkerPool {
 public:
  using Job = std::function<void(uint64_t index)>;

  // Sized for this machine; created on first use and never destroyed.
  static InterpolationWorkerPool& instance();

  explicit InterpolationWorkerPool(uint32_t workerCount);
  ~InterpolationWorkerPool();
  InterpolationWorkerPool(const InterpolationWorkerPool&) = delete;
  InterpolationWorkerPool& operator=(const InterpolationWorkerPool&) = delete;

  // Wakes sleeping workers ahead of a run, so that they are spinning when it is published; each worker spins a
  // short while after a wake or a run before it sleeps again.
  void wake();
  // Runs job(i) for every i below `count`, the calling thread alongside the workers, in chunks of `chunk` (at least
  // 1). Returns once all indices completed and no worker is inside the job any more, so `job` may live on the
  // caller's stack. One caller at a time.
  void run(uint64_t count, const Job& job, uint64_t chunk = 16);
  uint32_t worker_count() const { return static_cast<uint32_t>(workers.size()); }

 private:
  void WorkerMain();
  void RunChunks(const Job& job, uint64_t count, uint64_t chunk);
  // Spins until a run other than `served` is open or the pool stops, for a short while; true when one of them came.
  bool SpinForRun(uint64_t served) const;
  void SleepUnlessRun(uint64_t served);
  void WakeSleepers();
  void WakeUnlessUnderWay();

  std::vector<std::thread> workers;
  // The open run's generation, 0 while none is open. Job, count and chunk are written before a run opens and
  // read only by a worker that counted itself in `active` and then still saw its generation open; the caller
  // closes the run and waits for `active` to drop to 0 before it returns.
  std::atomic<uint64_t> openGeneration{0};
  uint64_t lastGeneration = 0;  // caller only
  const Job* job = nullptr;
  uint64_t count = 0;
  uint64_t chunk = 1;
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> remaining{0};
  std::atomic<uint64_t> active{0};
  // Sleeping workers wait on `wakeWord` changing; `sleepers` counts them so that a wake costs nothing when all spin.
  std::atomic<uint32_t> wakeWord{0};
  std::atomic<uint32_t> sleepers{0};
  // The caller's wakes, counted, and the last one a woken worker passed on to the other sleepers.
  std::atomic<uint32_t> wakeRequests{0};
  std::atomic<uint32_t> passedRequest{0};
  // Caller only: a wake this recent is still under way, and a run opened meanwhile needs no wake of its own.
  std::chrono::steady_clock::time_point lastWake;
};
}  // namespace tessera::gx
