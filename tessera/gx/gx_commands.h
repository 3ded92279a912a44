// The command shapes every GX writer appends: BP, CP and XF loads and the layer's extension commands.
#pragma once

#include <cstdint>

#include "tessera/fifo/command_stream.h"
#include "tessera/fifo/fifo.h"

namespace tessera::gx {
inline constexpr uint8_t kBpLoadOpcode = 0x61;

// A whole BP word: register number in the top byte.
inline void write_bp(uint32_t word) {
  fifo::put_u8(kBpLoadOpcode);
  fifo::put_u32(word);
}
inline void write_bp(uint8_t reg, uint32_t value) { write_bp(uint32_t{reg} << 24 | (value & 0xFFFFFF)); }

inline void write_cp(uint8_t reg, uint32_t value) {
  fifo::put_u8(static_cast<uint8_t>(Opcode::LoadCp));
  fifo::put_u8(reg);
  fifo::put_u32(value);
}

// The header of an XF load of `count` (1-65,536) words; the words follow.
inline void write_xf_header(uint16_t address, uint32_t count) {
  fifo::put_u8(static_cast<uint8_t>(Opcode::LoadXf));
  fifo::put_u32((count - 1) << 16 | address);
}
inline void write_xf(uint16_t address, uint32_t value) {
  write_xf_header(address, 1);
  fifo::put_u32(value);
}
inline void write_xf_float(uint16_t address, float value) {
  write_xf_header(address, 1);
  fifo::put_f32(value);
}
inline void write_xf_floats(uint16_t address, const float* values, uint32_t count) {
  write_xf_header(address, count);
  for (uint32_t i = 0; i < count; ++i) fifo::put_f32(values[i]);
}

inline void write_extension(uint16_t subCommand) {
  fifo::put_u8(static_cast<uint8_t>(Opcode::Tessera));
  fifo::put_u16(subCommand);
}
}  // namespace tessera::gx
