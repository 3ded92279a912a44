// Gather-pipe entry points: a recorder standing in for the GX bridge's decoder.
#include "hle/gx/gx_fifo.h"

#include <bit>
#include <cstdio>
#include <exception>

namespace GxFifo {
// Turns gather-pipe calls into Write records, appended in call order to one function-local static
// vector that callers get by reference. Single values go through Record, which also splits them
// into bytes; bursts are appended directly.
std::vector<Write>& RecordedWrites() {
  static std::vector<Write> writes;
  return writes;
}

namespace {
void Record(Write::Kind kind, uint32_t value, int byteCount) {
  Write write{kind, value, {}};
  // Counts down so that the top byte goes first: 0x1234 with byteCount 2 gives 0x12, then 0x34.
  for (int i = byteCount - 1; i >= 0; --i) write.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  RecordedWrites().push_back(std::move(write));
}
}  // namespace
}  // namespace GxFifo

void GX_HLE_FIFO_Write8(uint32_t value) { GxFifo::Record(GxFifo::Write::Kind::Byte, value & 0xFF, 1); }
void GX_HLE_FIFO_Write16(uint32_t value) { GxFifo::Record(GxFifo::Write::Kind::Half, value & 0xFFFF, 2); }
void GX_HLE_FIFO_Write32(uint32_t value) { GxFifo::Record(GxFifo::Write::Kind::Word, value, 4); }

void GX_HLE_FIFO_WriteFloat(float value) {
  try {
    GxFifo::Record(GxFifo::Write::Kind::Float, std::bit_cast<uint32_t>(value), 4);
  } catch (const std::exception&) {
    std::fputs("[gx] FIFO write float failed\n", stderr);
  }
}

void GX_HLE_FIFO_WriteBurst(const uint8_t* bytes, uint32_t byteCount) {
  // A null or empty burst leaves no record at all.
  if (bytes == nullptr || byteCount == 0) return;
  GxFifo::RecordedWrites().push_back({GxFifo::Write::Kind::Burst, byteCount, {bytes, bytes + byteCount}});
}
