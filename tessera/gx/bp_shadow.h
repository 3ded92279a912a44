// The BP register shadow and the write mask that applies to one following BP load.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tessera::gx {
using BpRegisters = std::array<uint32_t, 256>;
constexpr uint32_t kBpMaskRegister = 0xFE;
constexpr uint32_t kBpFullMask = 0xFFFFFF;

// Zero except entry 0 (never equal to a word of register 0, so its first load applies) and the open mask.
constexpr BpRegisters initial_bp_registers() {
  BpRegisters registers{};
  registers[0] = 0xFF000000;
  registers[kBpMaskRegister] = kBpFullMask;
  return registers;
}

namespace fifo {
// Merges one BP word (register << 24 OR value) into the shadow under the pending write mask and stores it.
// Returns the 24-bit value to apply, or nothing for a mask load or a word equal to the shadow.
std::optional<uint32_t> store_bp_word(BpRegisters& registers, uint32_t word);
}  // namespace fifo
}  // namespace tessera::gx
