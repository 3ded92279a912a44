// The look-up workers: a few detached host threads taking works from a bounded queue, so a game that keeps
// asking cannot exhaust the host's threads.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "hle/net/deferred_dns.h"

namespace NetworkHle {
namespace {
constexpr size_t kWorkerCount = 4;
constexpr size_t kQueueLimit = 64;

// Never destroyed: its workers run detached for the life of the process.
class DnsWorkers {
 public:
  bool Submit(DeferredDnsWork& work) {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kQueueLimit || !EnsureWorker()) return false;
    queue_.push_back(std::move(work));
    ready_.notify_one();
    return true;
  }

 private:
  // Starts one more worker while fewer run than works wait; false when none runs.
  bool EnsureWorker() {
    if (workers_ < kWorkerCount && idle_ <= queue_.size()) {
      try {
        std::thread([this] { Run(); }).detach();
        ++workers_;
        ++idle_;
      } catch (const std::system_error&) {
      }
    }
    return workers_ > 0;
  }

  void Run() {
    for (;;) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !queue_.empty(); });
      DeferredDnsWork work = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
      lock.unlock();
      ResolveDeferredDns(std::move(work));
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<DeferredDnsWork> queue_;
  size_t workers_ = 0;
  size_t idle_ = 0;
};

DnsWorkers& Workers() {
  static DnsWorkers* const workers = new DnsWorkers;
  return *workers;
}
}  // namespace

bool InstallDeferredDns(DeferredDnsWork& work, const DeferredNetworkRoute& route) {
  work.completion.front().route = route;
  return Workers().Submit(work);
}
}  // namespace NetworkHle
