// The host memory that GX command streams may point into.
#include "tessera/frame/host_ranges.h"

#include <algorithm>
#include <vector>

#include "tessera/frame/common.h"

namespace tessera::gx {
namespace {
// Keeps a list of half-open address intervals and tests blocks of memory against it. Ranges are
// not merged, so a block that crosses from one into an adjacent one is refused. The list has no
// lock, so changes must not overlap with queries.
struct HostRange {
  uintptr_t begin;
  uintptr_t end;
};

std::vector<HostRange>& ranges() {
  static std::vector<HostRange> registered;
  return registered;
}
}  // namespace

void register_host_range(const void* base, uint64_t byteCount) {
  const auto begin = reinterpret_cast<uintptr_t>(base);
  // Also turns away a range whose end would wrap past the address space, which would break the
  // comparisons below.
  if (base == nullptr || byteCount == 0 || byteCount > UINTPTR_MAX - begin) return;
  ranges().push_back({begin, begin + static_cast<uintptr_t>(byteCount)});
}

void clear_host_ranges() { ranges().clear(); }

bool host_range_registered(const void* start, uint64_t byteCount) {
  const auto begin = reinterpret_cast<uintptr_t>(start);
  if (start == nullptr || byteCount > UINTPTR_MAX - begin) return false;
  const uintptr_t end = begin + static_cast<uintptr_t>(byteCount);
  for (const HostRange& range : ranges()) {
    // The begin < range.end test matters for empty blocks: with [0x1000, 0x2000), 0 bytes at
    // 0x2000 would pass the end test alone.
    if (begin >= range.begin && begin < range.end && end <= range.end) return true;
  }
  return false;
}

uint64_t host_range_remaining(const void* start) {
  const auto begin = reinterpret_cast<uintptr_t>(start);
  uint64_t remaining = 0;
  for (const HostRange& range : ranges()) {
    // Where ranges overlap, the one reaching furthest past the start decides.
    if (begin >= range.begin && begin < range.end) remaining = std::max<uint64_t>(remaining, range.end - begin);
  }
  return remaining;
}
}  // namespace tessera::gx

void tessera_register_host_range(uintptr_t hostAddress, uint64_t byteCount) {
  tessera::gx::register_host_range(reinterpret_cast<const void*>(hostAddress), byteCount);
}
