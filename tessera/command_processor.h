// The command processor: decodes GX command bytes into the GX state (stand-in until the decoder lands).
#pragma once

#include <cstdint>

namespace tessera::gx::fifo {
// Bytes consumed: all of them, or the offset of a draw that did not fit the current staging batch.
uint32_t process(const uint8_t* data, uint32_t size, bool byteSwap);
}  // namespace tessera::gx::fifo
