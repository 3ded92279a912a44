// The command processor's cache of CP loads that fix the vertex layout and matrix indices.
#pragma once

#include <cstdint>

namespace tessera::gx::fifo {
// Forgets every cached load; called by every GXInit. Game thread only.
void reset_cp_register_cache();

// True when reg is a cached register (0x30, 0x40, 0x50, 0x60, 0x70-0x97) whose previous load had this value:
// the load is then dropped whole. Otherwise records the value and returns false. Game thread only.
bool cp_load_repeats(uint8_t reg, uint32_t value);
}  // namespace tessera::gx::fifo
