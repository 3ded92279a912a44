// The guest's gather pipe: every store to it appends to one command stream, which the installed sink decodes.
#pragma once

#include <cstdint>

// Guest thread only. None of them throws to the caller.
void GX_HLE_FIFO_Write8(uint32_t value);
void GX_HLE_FIFO_Write16(uint32_t value);  // most significant byte first
void GX_HLE_FIFO_Write32(uint32_t value);  // most significant byte first
void GX_HLE_FIFO_WriteFloat(float value);  // its single-precision bit pattern, most significant byte first
void GX_HLE_FIFO_WriteBurst(const uint8_t* bytes, uint32_t byteCount);

namespace GatherPipe {
// The decoder of the stream (the GX bridge's); every entry is set.
struct Sink {
  void (*write8)(uint32_t value);
  void (*write16)(uint32_t value);
  void (*write32)(uint32_t value);
  void (*writeFloat)(float value);
  void (*writeBurst)(const uint8_t* bytes, uint32_t byteCount);  // never null or empty
};

// Until a sink is installed the stream goes nowhere. Installed at start-up, before the guest runs.
void InstallSink(const Sink& sink);
const Sink& ActiveSink();
}  // namespace GatherPipe
