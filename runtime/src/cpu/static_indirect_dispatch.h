// The generated indirect-dispatch profile: raw dispatch records indexed by 16 MiB segment and 4 KiB page.
#pragma once

#include <cstdint>

#include "cpu/translated_function.h"

struct StaticIndirectDispatchPage {
  uint32_t firstEntry;
  uint16_t entryCount;
  uint16_t reserved;
};

struct StaticIndirectDispatchSegment {
  const StaticIndirectDispatchPage* pages;  // null when the segment holds no entries
  uint16_t firstPage;                       // (address >> 12) & 0xFFF of the first page described
  uint16_t pageCount;
};

inline constexpr unsigned kStaticIndirectDispatchSegmentCount = 256;

struct StaticIndirectDispatchTable {
  const char* name;
  const StaticIndirectDispatchSegment* segments;  // kStaticIndirectDispatchSegmentCount descriptors
  const RawDispatchRecord* entries;               // sorted by guest address, strictly ascending
  uint64_t entryCount;
};

// The entry at exactly `guestAddr`, or null.
const RawDispatchRecord* LookupStaticIndirectDispatch(const StaticIndirectDispatchTable* table, uint32_t guestAddr);
