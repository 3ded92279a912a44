// Diagnostics of a draw command whose vertices run past the end of its buffer.
#pragma once

#include <cstdint>

namespace tessera::gx::fifo {
// Reports the first 64 such draws (hex dump around the opcode at pos - 3, the vertex description), then one
// suppression notice. `pos` is the offset of the first vertex byte. Game thread only.
void handle_draw_overrun(uint8_t opcode, uint16_t count, uint32_t vertexSize, uint64_t bytes, const uint8_t* buffer,
                         uint32_t pos, uint32_t size);
}  // namespace tessera::gx::fifo
