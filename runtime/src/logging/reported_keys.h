// The keys a line was already logged for, so that each key logs once. Thread-safe. A reset of the capped logs
// (tests start each case with one) forgets the keys too.
#pragma once

#include <cstddef>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "logging/log_line.h"

template <typename Key>
class ReportedKeys {
 public:
  // Past `capacity` keys, all are forgotten and count as new again.
  explicit ReportedKeys(size_t capacity = std::numeric_limits<size_t>::max()) : capacity_(capacity) {}

  // True the first time `key` comes since the start or the last reset.
  bool First(const Key& key) {
    std::lock_guard lock(mutex_);
    if (sinceReset_.calls.exchange(1) == 0 || keys_.size() > capacity_) keys_.clear();
    return keys_.insert(key).second;
  }

 private:
  const size_t capacity_;
  std::mutex mutex_;
  CappedLog sinceReset_;  // no calls: every key is new again
  std::unordered_set<Key> keys_;
};
