// The BP register shadow and the write mask that applies to one following BP load.
#include "tessera/gx/bp_shadow.h"

namespace tessera::gx::fifo {
std::optional<uint32_t> store_bp_word(BpRegisters& registers, uint32_t word) {
  const uint32_t reg = word >> 24;
  if (reg == kBpMaskRegister) {
    registers[kBpMaskRegister] = word & kBpFullMask;
    return std::nullopt;
  }
  const uint32_t mask = registers[kBpMaskRegister];
  registers[kBpMaskRegister] = kBpFullMask;
  const uint32_t old = registers[reg];
  const uint32_t value = ((word & mask) | (old & ~mask)) & kBpFullMask;
  const uint32_t full = reg << 24 | value;
  if (full == old) return std::nullopt;
  registers[reg] = full;
  return value;
}
}  // namespace tessera::gx::fifo
