// The command processor: decodes GX command bytes into the GX state and draws.
#pragma once

#include <cstdint>

#include "tessera/commands/draw_command.h"

namespace tessera::gx::fifo {
// Decodes `size` bytes (operands big-endian when byteSwap) under the renderer GPU mutex. Returns `size` when the
// buffer was decoded or decoding stopped for good, or the offset of a draw that did not fit the staging batch:
// the caller splits the batch and calls again from there. Game thread only.
uint32_t process(const uint8_t* data, uint32_t size, bool byteSwap);

// The decode loop of `process` without the mutex, handing draws to `onDraw`. Game thread only.
uint32_t decode(const uint8_t* data, uint32_t size, bool byteSwap, DrawHandler onDraw);
}  // namespace tessera::gx::fifo
