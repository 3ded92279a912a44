// Where an EFB copy's bytes may land in guest RAM: only over what it found there when it was made.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tessera::gfx::efb_ram {
// A copy's hold on its destination until it lands: the guest bytes it found there when it was made (brought up to
// date as older copies land), and the bytes a newer copy has landed on meanwhile.
struct Baseline {
  uint8_t* destination = nullptr;
  uint64_t sequence = 0;  // rises in the order the copies are made
  std::vector<uint8_t> found;
  std::vector<bool> superseded;
};

// The `byteCount` bytes at `destination` now, for the copy made now.
Baseline take_baseline(void* destination, uint64_t byteCount, uint64_t sequence);

// Writes the copy's encoded `bytes` where neither the guest nor a newer copy has changed what it found, whatever
// order the copies land in: a newer copy still owed takes what this one wrote for what it found there, an older one
// no longer writes where this one lies. `owed` holds the copies not yet landed, the landing one not among them.
void land_untouched(const Baseline& landing, std::span<const uint8_t> bytes, std::span<Baseline* const> owed);
}  // namespace tessera::gfx::efb_ram
