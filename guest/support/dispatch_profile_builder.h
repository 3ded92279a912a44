// Builds the segment and page tables of an indirect-dispatch profile at compile time from its sorted entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/static_indirect_dispatch.h"

namespace DispatchProfileBuilder {
// Splits a guest address into a segment (top 8 bits) and a page (next 12 bits), so 0x80044F50
// gives segment 0x80 and page 0x044. ForEachSegment walks the sorted records once per use and
// drives the page count, the page table and the segment table, which keeps their offsets in step.
constexpr uint32_t SegmentOf(uint32_t guestAddr) { return guestAddr >> 24; }
constexpr uint32_t PageOf(uint32_t guestAddr) { return (guestAddr >> 12) & 0xFFF; }

// Equal neighbours fail too, so duplicates are rejected; lists of zero or one record pass.
template <size_t N>
constexpr bool StrictlyAscending(const std::array<RawDispatchRecord, N>& entries) {
  for (size_t i = 1; i < N; ++i) {
    if (entries[i].guestAddress <= entries[i - 1].guestAddress) return false;
  }
  return true;
}

// Calls visit(segment, firstPage, lastPage, firstEntry, endEntry, pageOffset) for each populated segment, where
// pageOffset counts the pages described before it.
template <size_t N, typename Visit>
constexpr size_t ForEachSegment(const std::array<RawDispatchRecord, N>& entries, Visit visit) {
  size_t pageOffset = 0;
  for (size_t i = 0; i < N;) {
    const size_t firstEntry = i;
    const uint32_t segment = SegmentOf(entries[i].guestAddress);
    // Sorted input makes the first and last record of the run hold its lowest and highest page.
    const uint32_t firstPage = PageOf(entries[i].guestAddress);
    while (i < N && SegmentOf(entries[i].guestAddress) == segment) ++i;
    const uint32_t lastPage = PageOf(entries[i - 1].guestAddress);
    visit(segment, firstPage, lastPage, firstEntry, i, pageOffset);
    // Empty pages between the two ends count as well, so a page can be found by subtraction alone.
    pageOffset += lastPage - firstPage + 1;
  }
  return pageOffset;
}

// Pages described: from the first to the last populated page of each populated segment.
template <size_t N>
constexpr size_t PageCount(const std::array<RawDispatchRecord, N>& entries) {
  return ForEachSegment(entries, [](uint32_t, uint32_t, uint32_t, size_t, size_t, size_t) {});
}

// Pages must equal PageCount(entries), or the offsets no longer fit the array.
template <size_t Pages, size_t N>
constexpr std::array<StaticIndirectDispatchPage, Pages> BuildPages(const std::array<RawDispatchRecord, N>& entries) {
  std::array<StaticIndirectDispatchPage, Pages> pages{};
  ForEachSegment(entries, [&](uint32_t, uint32_t firstPage, uint32_t, size_t firstEntry, size_t endEntry,
                              size_t pageOffset) {
    for (size_t i = firstEntry; i < endEntry; ++i) {
      StaticIndirectDispatchPage& page = pages[pageOffset + PageOf(entries[i].guestAddress) - firstPage];
      // A zero count marks the first record seen on this page. Pages without records keep a count
      // of zero.
      if (page.entryCount == 0) page.firstEntry = static_cast<uint32_t>(i);
      ++page.entryCount;
    }
  });
  return pages;
}

template <size_t N>
constexpr std::array<StaticIndirectDispatchSegment, kStaticIndirectDispatchSegmentCount> BuildSegments(
    const std::array<RawDispatchRecord, N>& entries, const StaticIndirectDispatchPage* pages) {
  std::array<StaticIndirectDispatchSegment, kStaticIndirectDispatchSegmentCount> segments{};
  ForEachSegment(entries, [&](uint32_t segment, uint32_t firstPage, uint32_t lastPage, size_t, size_t,
                              size_t pageOffset) {
    // The casts lose nothing: a segment has at most 4096 pages.
    segments[segment] = {pages + pageOffset, static_cast<uint16_t>(firstPage),
                         static_cast<uint16_t>(lastPage - firstPage + 1)};
  });
  return segments;
}
}  // namespace DispatchProfileBuilder
