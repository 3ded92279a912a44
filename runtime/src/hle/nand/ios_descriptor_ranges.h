// The descriptor numbers of every IOS family in one table, so that no two families meet: a number always reaches
// the family that handed it out, and a family whose numbers are spent refuses further opens. No number is handed
// out twice in a run. The table sits with the NAND files, the lowest of the families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

struct IosDescriptorRange {
  int32_t first;
  int32_t last;
};

// The fixed devices' numbers ("/dev/fs" 1, "/dev/es" 3, "/dev/dolphin" 4).
inline constexpr IosDescriptorRange kFixedIosDescriptors[] = {{1, 99}};
// The counted families start at their usual numbers; NAND files and network devices, which a game may open and
// close all through a run, go on in a far range once their first is used up.
inline constexpr IosDescriptorRange kNandDescriptors[] = {{100, 1999},
                                                         {0x40000000, std::numeric_limits<int32_t>::max()}};
inline constexpr IosDescriptorRange kNetworkDescriptors[] = {{2000, 65536}, {0x20000000, 0x3FFFFFFF}};
inline constexpr IosDescriptorRange kShaDescriptors[] = {{65537, 0x1FFFFFFF}};

namespace ios_descriptor_ranges_detail {
constexpr bool Meet(const IosDescriptorRange& a, const IosDescriptorRange& b) {
  return a.first <= b.last && b.first <= a.last;
}
constexpr bool Apart(std::span<const IosDescriptorRange> a, std::span<const IosDescriptorRange> b) {
  for (const IosDescriptorRange& x : a) {
    for (const IosDescriptorRange& y : b) {
      if (Meet(x, y)) return false;
    }
  }
  return true;
}
constexpr bool Ordered(std::span<const IosDescriptorRange> ranges) {
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].first < 1 || ranges[i].first > ranges[i].last) return false;
    if (i > 0 && ranges[i].first <= ranges[i - 1].last) return false;
  }
  return true;
}
constexpr std::span<const IosDescriptorRange> kFamilies[] = {kFixedIosDescriptors, kNandDescriptors,
                                                             kNetworkDescriptors, kShaDescriptors};
constexpr bool AllApart() {
  for (size_t i = 0; i < std::size(kFamilies); ++i) {
    if (!Ordered(kFamilies[i])) return false;
    for (size_t j = i + 1; j < std::size(kFamilies); ++j) {
      if (!Apart(kFamilies[i], kFamilies[j])) return false;
    }
  }
  return true;
}
static_assert(AllApart(), "two IOS descriptor families share numbers");
}  // namespace ios_descriptor_ranges_detail

constexpr bool InIosDescriptorRanges(std::span<const IosDescriptorRange> ranges, int32_t fd) {
  for (const IosDescriptorRange& range : ranges) {
    if (fd >= range.first && fd <= range.last) return true;
  }
  return false;
}

// Hands out the numbers of its ranges in order, each once. Its owner's lock guards it.
class IosDescriptorCounter {
 public:
  explicit constexpr IosDescriptorCounter(std::span<const IosDescriptorRange> ranges)
      : ranges_(ranges), next_(ranges.front().first) {}

  // The next number; nothing once every number is used.
  std::optional<int32_t> Take();
  // True for the first refusal of a spent counter only, so that its owner prints one line.
  bool FirstRefusal() { return !std::exchange(refusalReported_, true); }
  // Hands out `next` (which must lie in one of the ranges) and what follows it; tests start near a range's end.
  void SetNext(int32_t next);

 private:
  std::span<const IosDescriptorRange> ranges_;
  size_t range_ = 0;
  int64_t next_;  // past the last range once all are used
  bool refusalReported_ = false;
};

// Moves a counter to `next` while it lives, then puts it back as it was (its printed refusal included).
class ScopedNextIosDescriptor {
 public:
  ScopedNextIosDescriptor(IosDescriptorCounter& counter, int32_t next) : counter_(counter), saved_(counter) {
    counter.SetNext(next);
  }
  ~ScopedNextIosDescriptor() { counter_ = saved_; }
  ScopedNextIosDescriptor(const ScopedNextIosDescriptor&) = delete;
  ScopedNextIosDescriptor& operator=(const ScopedNextIosDescriptor&) = delete;

 private:
  IosDescriptorCounter& counter_;
  IosDescriptorCounter saved_;
};
