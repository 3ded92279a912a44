// Builds the segment and page tables of an indirect-dispatch profile at compile time from its sorted entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/static_indirect_dispatch.h"

namespace DispatchProfileBuilder {
constexpr uint32_t SegmentOf(uint32_t guestAddr) { return guestAddr >> 24; }
constexpr uint32_t PageOf(uint32_t guestAddr) { return (guestAddr >> 12) & 0xFFF; }

template <size_t N>
constexpr bool StrictlyAscending(const std::array<RawDispatchRecord, N>& entries) {
  for (size_t i = 1; i < N; ++i) {
    if (entries[i].guestAddress <= entries[i - 1].guestAddress) return false;
  }
  return true;
}

// Pages described: from the first to the last populated page of each populated segment.
template <size_t N>
constexpr size_t PageCount(const std::array<RawDispatchRecord, N>& entries) {
  size_t total = 0;
  for (size_t i = 0; i < N;) {
    const uint32_t segment = SegmentOf(entries[i].guestAddress);
    const uint32_t first = PageOf(entries[i].guestAddress);
    uint32_t last = first;
    for (; i < N && SegmentOf(entries[i].guestAddress) == segment; ++i) last = PageOf(entries[i].guestAddress);
    total += last - first + 1;
  }
  return total;
}

template <size_t Pages, size_t N>
constexpr std::array<StaticIndirectDispatchPage, Pages> BuildPages(const std::array<RawDispatchRecord, N>& entries) {
  std::array<StaticIndirectDispatchPage, Pages> pages{};
  size_t segmentStart = 0;
  for (size_t i = 0; i < N;) {
    const uint32_t segment = SegmentOf(entries[i].guestAddress);
    const uint32_t first = PageOf(entries[i].guestAddress);
    uint32_t last = first;
    for (; i < N && SegmentOf(entries[i].guestAddress) == segment; ++i) {
      last = PageOf(entries[i].guestAddress);
      StaticIndirectDispatchPage& page = pages[segmentStart + last - first];
      if (page.entryCount == 0) page.firstEntry = static_cast<uint32_t>(i);
      ++page.entryCount;
    }
    segmentStart += last - first + 1;
  }
  return pages;
}

template <size_t N>
constexpr std::array<StaticIndirectDispatchSegment, kStaticIndirectDispatchSegmentCount> BuildSegments(
    const std::array<RawDispatchRecord, N>& entries, const StaticIndirectDispatchPage* pages) {
  std::array<StaticIndirectDispatchSegment, kStaticIndirectDispatchSegmentCount> segments{};
  size_t segmentStart = 0;
  for (size_t i = 0; i < N;) {
    const uint32_t segment = SegmentOf(entries[i].guestAddress);
    const uint32_t first = PageOf(entries[i].guestAddress);
    uint32_t last = first;
    for (; i < N && SegmentOf(entries[i].guestAddress) == segment; ++i) last = PageOf(entries[i].guestAddress);
    segments[segment] = {pages + segmentStart, static_cast<uint16_t>(first), static_cast<uint16_t>(last - first + 1)};
    segmentStart += last - first + 1;
  }
  return segments;
}
}  // namespace DispatchProfileBuilder
