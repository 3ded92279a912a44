// The command processor's decoding of the FIFO and of called lists, across staging batches.
#pragma once

#include <cstdint>

namespace tessera::gx::fifo {
// Decodes everything waiting in the FIFO, splitting staging batches as needed.
void decode_buffer();
// Decodes a list at once (after a drain), continued across staging batches like the drain.
void decode_list(const uint8_t* data, uint32_t size, bool byteSwap);
}  // namespace tessera::gx::fifo
