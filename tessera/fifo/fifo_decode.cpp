// Draining the FIFO and decoding called lists, through the command processor's decoding.
#include "tessera/fifo/decode_hooks.h"
#include "tessera/fifo/fifo.h"

namespace tessera::gx::fifo {
void drain() { decode_hooks().drain(); }

void execute_list(const uint8_t* data, uint32_t size, bool byteSwap) {
  decode_hooks().execute_list(data, size, byteSwap);
}
}  // namespace tessera::gx::fifo
