// The lockstep queue's window, duplicate and conflict rules.
#include "hle/netplay/lockstep_queue.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "hle/netplay/motion_codec.h"

namespace Quenbrisk::Netplay {
namespace {
// Pairs the batches of two channels by display frame, which serves as the session interval. Submit
// files them in any order within a window that starts at the next interval, and Take releases that
// interval once both channels have it, which moves the window on by one.
constexpr uint32_t kMaxCapacity = 600;
}

LockstepQueue::LockstepQueue(uint64_t startInterval, uint32_t capacity)
    : nextInterval_(startInterval), capacity_(capacity) {
  if (capacity == 0 || capacity > kMaxCapacity) throw std::invalid_argument("Invalid input queue capacity");
}

void LockstepQueue::Submit(MotionBatch batch) {
  // Encoding first also validates the batch, so its channel is 0 or 1 before it indexes
  // `pending_`. A malformed batch throws even when its interval is already released.
  const std::vector<uint8_t> encoded = EncodeMotionBatch(batch);
  const uint64_t interval = batch.displayFrame;
  if (interval < nextInterval_) return;
  // The return above keeps the subtraction from wrapping. With next interval 100 and capacity 4,
  // batch 99 is dropped, 100 to 103 are accepted and 104 throws.
  if (interval - nextInterval_ >= capacity_) throw std::invalid_argument("Input beyond session window");
  std::map<uint64_t, MotionBatch>& pending = pending_[batch.channel];
  const auto found = pending.find(interval);
  if (found != pending.end()) {
    // Compares encoded bytes, so equal NaN patterns match.
    if (EncodeMotionBatch(found->second) != encoded) {
      throw std::invalid_argument("Conflicting input for an existing session interval");
    }
    return;
  }
  pending.emplace(interval, std::move(batch));
}

bool LockstepQueue::Ready() const {
  return pending_[0].count(nextInterval_) != 0 && pending_[1].count(nextInterval_) != 0;
}

std::optional<AgreedInputs> LockstepQueue::Take() {
  if (!Ready()) return std::nullopt;
  // Checked before anything is removed, so the queue is unchanged when this throws.
  if (nextInterval_ == std::numeric_limits<uint64_t>::max()) throw std::overflow_error("Session interval overflow");
  AgreedInputs agreed;
  agreed.interval = nextInterval_;
  for (size_t channel = 0; channel < 2; ++channel) {
    auto entry = pending_[channel].find(nextInterval_);
    agreed.batches[channel] = std::move(entry->second);
    pending_[channel].erase(entry);
  }
  ++nextInterval_;
  return agreed;
}
}  // namespace Quenbrisk::Netplay
