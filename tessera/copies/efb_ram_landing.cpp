// Where an EFB copy's bytes may land in guest RAM: only over what it found there when it was made.
#include "tessera/copies/efb_ram_landing.h"

#include <algorithm>

namespace tessera::gfx::efb_ram {
Baseline take_baseline(void* destination, uint64_t byteCount, uint64_t sequence) {
  Baseline baseline;
  baseline.destination = static_cast<uint8_t*>(destination);
  baseline.sequence = sequence;
  baseline.found.assign(baseline.destination, baseline.destination + byteCount);
  baseline.superseded.assign(byteCount, false);
  return baseline;
}

void land_untouched(const Baseline& landing, std::span<const uint8_t> bytes, std::span<Baseline* const> owed) {
  uint8_t* ram = landing.destination;
  const size_t count = std::min(bytes.size(), landing.found.size());
  const auto untouched = [&](size_t i) { return ram[i] == landing.found[i] && !landing.superseded[i]; };
  // The owed copies over these bytes first, while the bytes still hold what this copy looks for.
  const uintptr_t start = reinterpret_cast<uintptr_t>(ram);
  for (Baseline* other : owed) {
    const uintptr_t otherStart = reinterpret_cast<uintptr_t>(other->destination);
    const uintptr_t from = std::max(start, otherStart);
    const uintptr_t to = std::min(start + count, otherStart + other->found.size());
    const bool newer = other->sequence > landing.sequence;
    for (uintptr_t at = from; at < to; ++at) {
      const size_t i = at - start, j = at - otherStart;
      if (!newer) {
        other->superseded[j] = true;
      } else if (untouched(i) && other->found[j] == ram[i]) {
        other->found[j] = bytes[i];
      }
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (untouched(i)) ram[i] = bytes[i];
  }
}
}  // namespace tessera::gfx::efb_ram
