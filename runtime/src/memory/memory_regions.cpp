// Guest regions over the flat mapping, the per-MiB tables and guest-range resolution.
#include "memory/memory_regions.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "memory/deferred_reads.h"
#include "memory/guest_flat.h"
#include "memory/guest_flat_state.h"
#include "memory/main_ram.h"
#include "memory/memory_tables.h"

namespace MemoryInline {
// Static storage starts zeroed, so before the first Init each entry already reads as unmapped.
alignas(64) PageTableEntry g_pageTable[kMiBCount];
alignas(64) uintptr_t g_fullPageBias[kMiBCount];
alignas(64) uintptr_t g_fullReadablePageBias[kMiBCount];
alignas(64) uintptr_t g_fullWritablePageBias[kMiBCount];
alignas(64) uintptr_t* g_sparseWritablePageTables[kMiBCount];
alignas(64) uint8_t g_deferredReadCoveredPages[kMiBCount];

std::vector<Region>& Regions() {
  static std::vector<Region> regions;
  return regions;
}

std::mutex& RegionMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace MemoryInline

namespace Memory {
namespace {
using MemoryInline::kMiBBytes;
using MemoryInline::kMiBCount;
using MemoryInline::kMiBShift;
using MemoryInline::LoadEntry;
using MemoryInline::StoreEntry;

void RecordRegionsLocked(const Config& config) {
  std::vector<MemoryInline::Region>& regions = MemoryInline::Regions();
  regions.reserve(config.regions.size());
  for (const RegionConfig& region : config.regions) {
    uint8_t* host = GuestFlat::HostPointer(region.base);
    // A missing host address is an error only for a region with bytes in it. An empty region is
    // still recorded, with a mapped size of 0, and later steps pass over it.
    if (host == nullptr && region.size != 0) {
      throw std::runtime_error(fmt::format("Flat guest mapping is missing region '{}'", region.name));
    }
    regions.push_back({region.name, region.base, region.size, host, host == nullptr ? 0 : region.size});
  }
}

void FillPageTableLocked() {
  for (const MemoryInline::Region& region : MemoryInline::Regions()) {
    // Besides having nothing to map, an empty region would make the last-byte calculation below
    // step back before its own base.
    if (region.mappedSize == 0) continue;
    const uint64_t base = region.base;
    // Taken from the last byte, not the end address, so a region ending on a MiB boundary does not
    // claim the next MiB. The locked cache, 0x101000 bytes at 0xE0000000, ends at 0xE0100FFF and
    // fills entries 0xE00 and 0xE01, the second with length 0x1000.
    const uint64_t lastIndex = (base + region.mappedSize - 1) >> kMiBShift;
    for (uint64_t index = base >> kMiBShift; index <= lastIndex && index < kMiBCount; ++index) {
      // For a base of 0x80080000, entry 0x800 would start 0x80000 bytes before the region, so the
      // unsigned result is huge and the entry is skipped. Resolve still finds those addresses by
      // scanning the regions.
      const uint64_t offset = index * kMiBBytes - base;  // wraps for a partial first MiB, then skipped
      if (offset >= region.mappedSize) continue;
      StoreEntry(MemoryInline::g_pageTable[index].host, region.host + offset);
      StoreEntry(MemoryInline::g_pageTable[index].length,
                 static_cast<uint32_t>(std::min<uint64_t>(region.mappedSize - offset, kMiBBytes)));
    }
  }
}

// Whether one region holds MiB `index` and the first 7 bytes of the next: views of different stores can sit
// side by side in host space by chance, and a run-over must not depend on that.
bool OneRegionRunsOver(size_t index) {
  // The sums are done in 64 bits so that a region reaching the top of the guest space does not
  // wrap to a small end address.
  const uint64_t start = static_cast<uint64_t>(index) << kMiBShift;
  return std::any_of(MemoryInline::Regions().begin(), MemoryInline::Regions().end(),
                     [&](const MemoryInline::Region& region) {
                       // The 7 extra bytes cover the widest fast access: 8 bytes starting at the
                       // last byte of a MiB end 7 bytes into the next.
                       return region.base <= start && region.base + region.mappedSize >= start + kMiBBytes + 7;
                     });
}

void FillFullPageBiasLocked() {
  using MemoryInline::g_pageTable;
  // The last MiB of the space has no successor to run over into, so it gets no bias. The same
  // holds for the last MiB of a region: with 2 MiB at 0x80000000, entry 0x800 gets a bias and
  // 0x801 does not.
  for (size_t i = 0; i + 1 < kMiBCount; ++i) {
    const MemoryInline::PageTableEntry& here = g_pageTable[i];
    const MemoryInline::PageTableEntry& next = g_pageTable[i + 1];
    const bool contiguous = here.host != nullptr && here.length == kMiBBytes && next.host != nullptr &&
                            next.length >= 7 && next.host == here.host + kMiBBytes;
    if (contiguous && OneRegionRunsOver(i)) {
      // The added 1 keeps a valid bias from being 0 when host and guest addresses coincide. With
      // host 0x7F0080000000 for entry 0x800 the bias is 0x7F0000000001, and guest 0x80001234 gives
      // 0x7F0080001234 after the 1 is taken off.
      StoreEntry(MemoryInline::g_fullPageBias[i], reinterpret_cast<uintptr_t>(here.host) - i * kMiBBytes + 1);
    }
  }
}

std::vector<GuestFlat::RegionRequest> RequestsOf(const Config& config) {
  std::vector<GuestFlat::RegionRequest> requests;
  for (const RegionConfig& region : config.regions) {
    requests.push_back({region.base, region.size, BackingStoreKind(region.base)});
  }
  return requests;
}

// Steps of GetPointer short of the failure report; null when no region holds the range.
uint8_t* Resolve(uint32_t guestAddr, uint64_t byteCount) {
  const uint32_t mib = guestAddr >> kMiBShift;
  // The limit of 8 matches the 7-byte run-over that FillFullPageBiasLocked checked; a longer range
  // could leave the region unnoticed.
  if (byteCount <= 8) {
    if (const uintptr_t bias = LoadEntry(MemoryInline::g_fullPageBias[mib]); bias != 0) {
      return reinterpret_cast<uint8_t*>(bias + guestAddr - 1);
    }
  }
  uint8_t* const host = LoadEntry(MemoryInline::g_pageTable[mib].host);
  const uint32_t offset = guestAddr & (kMiBBytes - 1);
  // The sum is 64-bit because byteCount is, so a range leaving this MiB fails the test and falls
  // through to the scan.
  if (host != nullptr && LoadEntry(MemoryInline::g_pageTable[mib].length) >= offset + byteCount) return host + offset;
  // The scan catches what the per-MiB entries cannot answer, such as ranges spanning several MiB
  // or lying in a region's partial first MiB. One region must hold the whole range; neighbouring
  // regions are not joined.
  for (const MemoryInline::Region& region : MemoryInline::Regions()) {
    if (guestAddr >= region.base &&
        static_cast<uint64_t>(region.base) + region.mappedSize >= static_cast<uint64_t>(guestAddr) + byteCount) {
      return region.host + (guestAddr - region.base);
    }
  }
  return nullptr;
}
}  // namespace

Config Config::WiiDefaults() {
  return Config{{
      {"MEM1_PHYS", MainRam::kMem1.physical, MainRam::kMem1.byteCount},
      {"MEM1", MainRam::kMem1.cached, MainRam::kMem1.byteCount},
      {"MEM1_UNCACHED", MainRam::kMem1.uncached, MainRam::kMem1.byteCount},
      {"MEM2_PHYS", MainRam::kMem2.physical, MainRam::kMem2.byteCount},
      {"MEM2", MainRam::kMem2.cached, MainRam::kMem2.byteCount},
      {"MEM2_UNCACHED", MainRam::kMem2.uncached, MainRam::kMem2.byteCount},
      {"MEM1_KAMEK_OVERLAY", 0x81800000, 0x00200000},
      {"LOCKED_CACHE", 0xE0000000, 0x00101000},
  }};
}

int32_t BackingStoreKind(uint32_t guestBase) {
  // The mask drops the top bit, so 0x00000000 and 0x80000000 both match, up to 24 MiB. Adding
  // 0x40000000 wraps 0xC0000000 round to 0 for the uncached mirror. The overlay at 0x81800000 lies
  // just past the limit and gets 0.
  if ((guestBase & 0x7F800000) < 0x01800000 || guestBase + 0x40000000u < 0x01800000) return 1;
  // The first test takes 0xD0000000 to 0xD7FFFFFF; the second ignores the top bit and takes both
  // 0x10000000 and 0x90000000.
  if ((guestBase & 0xF8000000) == 0xD0000000 || (guestBase & 0x78000000) == 0x10000000) return 2;
  return 0;
}

// Each step feeds the next: the flat mapping supplies host addresses, regions fill the page table,
// neighbouring entries give the full bias, and the fast tables derive from that. Old state is
// cleared first, so if mapping throws, the tables are left empty instead of describing the
// previous layout.
void Init(const Config& config) {
  std::lock_guard lock(MemoryInline::RegionMutex());
  MemoryInline::Regions().clear();
  MemoryInline::ClearTablesLocked();
  GuestFlat::Initialize(RequestsOf(config));
  RecordRegionsLocked(config);
  FillPageTableLocked();
  FillFullPageBiasLocked();
  MemoryInline::RefreshFastPathTables();
  // A new guest memory: its misses are reported whole again.
  MemoryInline::ResetUnresolvedPointerReports();
}

void Init(uint64_t byteCount) { Init(Config{{{"MEM1", 0x80000000, byteCount}}}); }

void Reset() {
  ClearDeferredReads();
  std::lock_guard lock(MemoryInline::RegionMutex());
  MemoryInline::Regions().clear();
  MemoryInline::ClearTablesLocked();
}

std::vector<RegionConfig> DescribeRegions() {
  std::lock_guard lock(MemoryInline::RegionMutex());
  std::vector<RegionConfig> described;
  for (const MemoryInline::Region& region : MemoryInline::Regions()) {
    described.push_back({region.name, region.base, region.mappedSize});
  }
  return described;
}

uint8_t* GetPointer(uint32_t guestAddr, uint64_t byteCount) {
  if (uint8_t* host = Resolve(guestAddr, byteCount); host != nullptr) return host;
  // This call throws and is declared noreturn, which is why no return statement follows.
  MemoryInline::ReportUnresolvedPointer(guestAddr, byteCount);
}

uint8_t* GetPointer(uint32_t guestAddr) { return GetPointer(guestAddr, 1); }

// Resolve is used directly, so a negative answer neither prints nor counts towards the capped miss
// reports.
bool ContainsSlow(uint32_t guestAddr, uint64_t byteCount) { return Resolve(guestAddr, byteCount) != nullptr; }

void RefreshWritableFastPathsForExecutableRanges() {
  // The rebuild expects the lock to be held. std::mutex is not recursive, so a caller already
  // holding RegionMutex must call RefreshFastPathTables itself.
  std::lock_guard lock(MemoryInline::RegionMutex());
  MemoryInline::RefreshFastPathTables();
}
}  // namespace Memory
