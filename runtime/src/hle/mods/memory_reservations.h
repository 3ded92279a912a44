// Guest memory ranges that mods keep for themselves; guest bring-up lowers the MEM1 arena below them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RecompMod {
struct MemoryReservation {
  uint32_t begin;
  uint32_t end;  // exclusive
  std::string name;
};

// In registration order; read without a lock during guest bring-up.
const std::vector<MemoryReservation>& MemoryReservations();
// Ignores begin >= end and exact duplicates.
void RegisterMemoryReservation(uint32_t begin, uint32_t end, std::string name);
}  // namespace RecompMod
