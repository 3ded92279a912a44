// A draw command as the command processor decodes it, and the seam that admits it.
#pragma once

#include <cstdint>

namespace tessera::gx::fifo {
struct DrawCommand {
  uint8_t primitive;  // GXPrimitive, 0x88 read as 0x80
  uint8_t format;     // GXVtxFmt 0-7
  uint16_t vertexCount;
  uint32_t vertexSize;
  const uint8_t* vertices;  // vertexCount x vertexSize bytes inside the stream, never swapped
  uint32_t offset;          // of the opcode in the stream
};

// Receives one decoded draw. Throws gfx::StagingBatchFull when it does not fit the current staging batch;
// nothing of the draw is then recorded and the decoder stops at its opcode.
using DrawHandler = void (*)(const DrawCommand& draw);

// Admits and records a draw in the current render pass. Game thread, under the renderer GPU mutex.
void handle_draw(const DrawCommand& draw);
}  // namespace tessera::gx::fifo
