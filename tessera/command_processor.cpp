// Stand-in: nothing is decoded yet; the bytes count as consumed.
#include "tessera/command_processor.h"

namespace tessera::gx::fifo {
uint32_t process(const uint8_t*, uint32_t size, bool) { return size; }
}  // namespace tessera::gx::fifo
