// The guest address space as named regions over the flat mapping, and guest-range resolution.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "memory/memory_tables.h"

namespace Memory {
struct RegionConfig {
  std::string name;
  uint32_t base;
  uint64_t size;
};

struct Config {
  std::vector<RegionConfig> regions;
  // The console's layout: MEM1 and MEM2 with their physical, cached and uncached mirrors,
  // the overlay behind MEM1 and the locked cache.
  static Config WiiDefaults();
};

// Maps and records all regions; throws std::runtime_error on failure. Once per process
// (a second call with the same layout zeroes guest memory, another layout is refused).
void Init(const Config& config);
// A single region "MEM1" at 0x80000000 of the given size.
void Init(uint64_t byteCount);
// Forgets deferred reads, regions and tables; the flat views stay mapped.
void Reset();
std::vector<RegionConfig> DescribeRegions();

// Host pointer of guest [guestAddr, guestAddr + byteCount) in the alias views; never null:
// an unresolvable range is reported and throws AccessViolation "no mapped region".
uint8_t* GetPointer(uint32_t guestAddr, uint64_t byteCount);
uint8_t* GetPointer(uint32_t guestAddr);
// Whether GetPointer would succeed; prints nothing. A short range in a wholly mapped MiB is answered inline,
// everything else by ContainsSlow.
bool ContainsSlow(uint32_t guestAddr, uint64_t byteCount);
inline bool Contains(uint32_t guestAddr, uint64_t byteCount) {
  using namespace MemoryInline;
  if (byteCount <= 8 && LoadEntry(g_fullPageBias[guestAddr >> kMiBShift]) != 0) return true;
  return ContainsSlow(guestAddr, byteCount);
}

// Rebuilds the derived fast tables after the executable-write guard bitmaps changed.
void RefreshWritableFastPathsForExecutableRanges();

// Backing-store kind decided from a region's guest base: 1 MEM1 bank, 2 MEM2 bank, 0 its own.
int32_t BackingStoreKind(uint32_t guestBase);
}  // namespace Memory

namespace MemoryInline {
struct Region {
  std::string name;
  uint32_t base;
  uint64_t size;
  uint8_t* host;  // first byte in the alias view of its backing store
  uint64_t mappedSize;
};
std::vector<Region>& Regions();
// Guards the region list and every table write. Lock order: before the deferred-read and flat-state mutexes.
std::mutex& RegionMutex();
// Rebuilds the readable/writable/sparse tables from the full-page bias; RegionMutex() held.
void RefreshFastPathTables();
// Zeroes every table and frees the sparse ones; RegionMutex() held.
void ClearTablesLocked();
// The diagnostic report of an unresolvable range, then AccessViolation "no mapped region". The first 16 misses
// since Memory::Init are reported whole, the next up to the 256th by their one-line record, later ones by a count
// at each power of two.
[[noreturn]] void ReportUnresolvedPointer(uint32_t guestAddr, uint64_t byteCount);
void ResetUnresolvedPointerReports();
}  // namespace MemoryInline
