// Collects the two channels' motion batches by session interval and releases a step once both have it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "hle/netplay/motion_records.h"

namespace Quenbrisk::Netplay {
class LockstepQueue {
 public:
  // Accepts intervals from `startInterval` to `startInterval + capacity - 1`; capacity 1 to 600.
  LockstepQueue(uint64_t startInterval, uint32_t capacity);

  // Files the batch under its channel and display frame. A batch of an already released interval is dropped; one
  // beyond the window, one that does not encode, or one that differs from the batch already filed there throws.
  void Submit(MotionBatch batch);
  bool Ready() const;
  // The step of the next interval when both channels have it; the queue then looks at the following interval.
  std::optional<AgreedInputs> Take();

 private:
  uint64_t nextInterval_;
  uint32_t capacity_;
  std::array<std::map<uint64_t, MotionBatch>, 2> pending_;
};
}  // namespace Quenbrisk::Netplay
