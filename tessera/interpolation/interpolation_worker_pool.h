// The threads that write interpolated uniform copies in parallel with the sealing thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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

  // Runs job(i) for every i below `count`, the calling thread alongside the workers, in chunks of 16. Returns once
  // all indices completed and no worker is inside the job any more, so `job` may live on the caller's stack.
  // One caller at a time.
  void run(uint64_t count, const Job& job);
  uint32_t worker_count() const { return static_cast<uint32_t>(workers.size()); }

 private:
  void WorkerMain();
  void RunChunks(const Job& job, uint64_t count);

  std::vector<std::thread> workers;
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by `mutex`. A worker joins a job only while it is open, under the lock, and takes job, count and
  // generation together; `run` closes the job and waits for `active` to drop to 0 before it returns.
  uint64_t generation = 0;
  const Job* job = nullptr;
  uint64_t count = 0;
  bool open = false;
  bool stopping = false;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> remaining{0};
  std::atomic<uint64_t> active{0};
};
}  // namespace tessera::gx
