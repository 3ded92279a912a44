// Stopping a worker record's thread: {mutex, condition variable `changed`, thread, `stopRequested`}.
#pragma once

#include <mutex>

namespace tessera {
// Asks the thread to end, wakes it and joins it; false when there is none.
template <typename Worker>
bool stop_and_join(Worker& worker) {
  if (!worker.thread.joinable()) return false;
  {
    std::lock_guard lock(worker.mutex);
    worker.stopRequested = true;
  }
  worker.changed.notify_all();
  worker.thread.join();
  return true;
}
}  // namespace tessera
