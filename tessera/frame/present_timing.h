// The arithmetic of timed presentation: job times, group anchoring, the queue bound and the timing ring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" {
struct TesseraPresentTiming {
  uint64_t totalPresents;
  uint32_t samplesUsed;
  double presentsPerSecond;
  double meanIntervalMs;
  double p95IntervalMs;
  double stdDevIntervalMs;
  double producedFramesPerSecond;
};
}

namespace tessera {
// Due time (steady ns, 0 = at once) of in-between slot `index`, or of the real frame when `index` = `slots`.
int64_t presentation_job_time(uint64_t anchorNanos, uint64_t intervalNanos, uint32_t slots, uint32_t index);

// Where an interpolated group starts: its first time moved past `now` by whole intervals, and never at or
// before the previous group's anchor (0 = none). Returns the new anchor; the caller shifts every job by
// (anchor - first) when that is positive.
int64_t presentation_group_anchor(int64_t first, int64_t now, int64_t interval, int64_t lastAnchor);

// True when adding `added` jobs to `queued` ones exceeds max(3 x added, 8): the queued ones are dropped.
bool presentation_queue_overflows(size_t queued, size_t added);

// The last 512 successful presents.
class PresentTimingRing {
 public:
  static constexpr size_t kCapacity = 512;
  void record(int64_t now, bool repeat);
  // Over the samples of the last second before `now` with a positive interval.
  TesseraPresentTiming summary(int64_t now) const;
  uint64_t total() const { return total_; }

 private:
  struct Sample {
    int64_t time;
    int64_t interval;
    bool repeat;
  };
  std::array<Sample, kCapacity> samples_{};
  size_t writeIndex_ = 0;
  size_t count_ = 0;
  uint64_t total_ = 0;
  int64_t lastPresent_ = 0;
  bool hasLastPresent_ = false;
};
}  // namespace tessera
