// The renderer's GPU lock: recursive, and it knows whether the calling thread holds it, so that a wait which must
// not run under it (the frame worker takes it on its way to idle) can check the lock order.
#pragma once

#include <mutex>

namespace tessera {
class RendererGpuMutex {
 public:
  void lock() {
    mutex_.lock();
    ++t_depth;
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    ++t_depth;
    return true;
  }
  void unlock() {
    --t_depth;
    mutex_.unlock();
  }
  bool held_by_this_thread() const { return t_depth > 0; }

 private:
  std::recursive_mutex mutex_;
  // There is one such lock, so one count per thread suffices.
  static inline thread_local int t_depth = 0;
};
}  // namespace tessera
