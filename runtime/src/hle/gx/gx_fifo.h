// Entry points of the guest's gather pipe; every store to it appends to one command stream.
#pragma once

#include <cstdint>
#include <vector>

// Guest thread only. None of them throws to the caller.
void GX_HLE_FIFO_Write8(uint32_t value);
void GX_HLE_FIFO_Write16(uint32_t value);  // most significant byte first
void GX_HLE_FIFO_Write32(uint32_t value);  // most significant byte first
void GX_HLE_FIFO_WriteFloat(float value);  // its single-precision bit pattern, most significant byte first
void GX_HLE_FIFO_WriteBurst(const uint8_t* bytes, uint32_t byteCount);

namespace GxFifo {
// One call received by the gather pipe, as the bridge saw it.
struct Write {
  enum class Kind : uint8_t { Byte, Half, Word, Float, Burst };
  Kind kind;
  uint32_t value;              // the argument (a float's bit pattern); the length for a burst
  std::vector<uint8_t> bytes;  // what the call appended to the stream
};

// Stand-in for the GX bridge until it lands: records the calls in order.
std::vector<Write>& RecordedWrites();
}  // namespace GxFifo
