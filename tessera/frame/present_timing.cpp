// Job times, group anchoring, the presenter queue's bound and the present-timing statistics.
#include "tessera/frame/present_timing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessera {
namespace {
// A frame without in-between slots is due this long after the anchor, less one interval.
constexpr int64_t kSingleImageLeadNanos = 6'500'000;
constexpr int64_t kStatisticsWindowNanos = 1'000'000'000;
}  // namespace

// Divides the interval evenly among the slots and the real frame. With anchor 100 ms, interval 30
// ms and two slots, index 0 is due at 100, index 1 at 110 and index 2, the real frame, at 120.
int64_t presentation_job_time(uint64_t anchorNanos, uint64_t intervalNanos, uint32_t slots, uint32_t index) {
  if (anchorNanos == 0 || intervalNanos == 0) return 0;
  const auto anchor = static_cast<int64_t>(anchorNanos);
  const auto interval = static_cast<int64_t>(intervalNanos);
  if (slots == 0) return anchor + kSingleImageLeadNanos - interval;
  return anchor + interval * index / (slots + 1);
}

int64_t presentation_group_anchor(int64_t first, int64_t now, int64_t interval, int64_t lastAnchor) {
  // Integer division plus one lands strictly past now, even when the gap is an exact multiple.
  // With first 100, now 135 and interval 10, 35 / 10 + 1 = 4 steps give 140. The interval must be
  // nonzero here.
  if (first < now) first += interval * ((now - first) / interval + 1);
  return lastAnchor == 0 || first > lastAnchor ? first : lastAnchor + interval;
}

bool presentation_queue_overflows(size_t queued, size_t added) {
  // One added job may join up to 7 queued ones, while four added jobs raise the bound to 12.
  return queued + added > std::max<size_t>(3 * added, 8);
}

void PresentTimingRing::record(int64_t now, bool repeat) {
  // The first present has no predecessor, so it stores interval 0, which summary() skips.
  const int64_t interval = hasLastPresent_ ? now - lastPresent_ : 0;
  samples_[writeIndex_] = Sample{now, interval, repeat};
  // Once the ring is full, this index points at the oldest sample, which the next record
  // overwrites.
  writeIndex_ = (writeIndex_ + 1) % kCapacity;
  count_ = std::min(count_ + 1, kCapacity);
  ++total_;
  lastPresent_ = now;
  hasLastPresent_ = true;
}

TesseraPresentTiming PresentTimingRing::summary(int64_t now) const {
  TesseraPresentTiming timing{};
  timing.totalPresents = total_;
  std::vector<double> intervals;
  size_t produced = 0;
  for (size_t i = 0; i < count_; ++i) {
    const Sample& sample = samples_[i];
    if (sample.time < now - kStatisticsWindowNanos || sample.interval <= 0) continue;
    intervals.push_back(static_cast<double>(sample.interval) / 1e6);
    if (!sample.repeat) ++produced;
  }
  const size_t n = intervals.size();
  timing.samplesUsed = static_cast<uint32_t>(n);
  if (n == 0) return timing;
  double sum = 0;
  for (double interval : intervals) sum += interval;
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (double interval : intervals) squares += (interval - mean) * (interval - mean);
  std::sort(intervals.begin(), intervals.end());
  timing.meanIntervalMs = mean;
  timing.stdDevIntervalMs = std::sqrt(squares / static_cast<double>(n));
  timing.presentsPerSecond = mean > 0 ? 1000.0 / mean : 0.0;
  // The intervals must be sorted by now. With 60 samples, 59 * 0.95 = 56.05 picks index 56, the
  // fourth longest.
  timing.p95IntervalMs = intervals[static_cast<size_t>(std::floor(static_cast<double>(n - 1) * 0.95))];
  // Scales the rate by the share of non-repeats: 60 presents per second with half of them repeats
  // give 30.
  timing.producedFramesPerSecond =
      static_cast<double>(produced) * timing.presentsPerSecond / static_cast<double>(n);
  return timing;
}
}  // namespace tessera
