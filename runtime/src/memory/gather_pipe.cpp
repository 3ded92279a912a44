// The gather-pipe entry points, forwarding to the installed sink.
#include "memory/gather_pipe.h"

#include <cstdio>
#include <exception>

namespace GatherPipe {
namespace {
// Sends gather-pipe stores of each width through one table of function pointers, held by value. It
// starts out filled with functions that drop their input, so a store before InstallSink is
// discarded and no null pointer is called.
void DropWord(uint32_t) {}
void DropFloat(float) {}
void DropBurst(const uint8_t*, uint32_t) {}
constexpr Sink kNoSink{&DropWord, &DropWord, &DropWord, &DropFloat, &DropBurst};
Sink g_sink = kNoSink;
}  // namespace

void InstallSink(const Sink& sink) { g_sink = sink; }
const Sink& ActiveSink() { return g_sink; }
}  // namespace GatherPipe

// Only the low byte counts: 0x12345678 reaches the sink as 0x78.
void GX_HLE_FIFO_Write8(uint32_t value) { GatherPipe::g_sink.write8(value & 0xFF); }
void GX_HLE_FIFO_Write16(uint32_t value) { GatherPipe::g_sink.write16(value & 0xFFFF); }
void GX_HLE_FIFO_Write32(uint32_t value) { GatherPipe::g_sink.write32(value); }

void GX_HLE_FIFO_WriteFloat(float value) {
  try {
    GatherPipe::g_sink.writeFloat(value);
  } catch (const std::exception&) {
    // The exception ends here and the float is not sent again.
    std::fputs("[gx] FIFO write float failed\n", stderr);
  }
}

void GX_HLE_FIFO_WriteBurst(const uint8_t* bytes, uint32_t byteCount) {
  if (bytes == nullptr || byteCount == 0) return;
  GatherPipe::g_sink.writeBurst(bytes, byteCount);
}
