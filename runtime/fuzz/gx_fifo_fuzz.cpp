// Fuzz target: the command processor decoding GX command streams into the GX state, in both byte orders, with
// draws that stop the buffer as a full staging batch would and are resumed from the offset it returns.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessera/commands/command_processor.h"
#include "tessera/core/config.h"
#include "tessera/fifo/cp_register_cache.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/staging.h"
#include "tessera/gx/gx_state.h"

namespace {
// The matrix and light arrays of indexed XF loads point here, so that their reads are real memory reads.
uint8_t g_arrayMemory[4096];
uint32_t g_drawsUntilFull = 0;
uint32_t g_vertexSum = 0;

void TouchDraw(const tessera::gx::fifo::DrawCommand& draw) {
  if (g_drawsUntilFull != 0 && --g_drawsUntilFull == 0) throw tessera::gfx::StagingBatchFull{};
  const uint64_t bytes = uint64_t{draw.vertexCount} * draw.vertexSize;
  for (uint64_t i = 0; i < bytes; ++i) g_vertexSum += draw.vertices[i];
}

void ResetDecoder(uint8_t strides) {
  using namespace tessera::gx;
  g_gxState = GXState{};
  fifo::reset_cp_register_cache();
  // An empty vertex descriptor, whatever the previous input left.
  const uint8_t empty[] = {0x08, 0x50, 0, 0, 0, 0, 0x08, 0x60, 0, 0, 0, 0};
  fifo::decode(empty, sizeof(empty), true, TouchDraw);
  for (uint32_t attr = 21; attr <= 24; ++attr) {
    ArrayState& array = g_gxState.arrays[attr];
    array.data = reinterpret_cast<uintptr_t>(g_arrayMemory);
    array.size = sizeof(g_arrayMemory);
    array.stride = static_cast<uint8_t>(strides * (attr - 20));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    tessera::g_config.minimumLogLevel = LOG_FATAL;
    tessera::gx::register_host_range(g_arrayMemory, sizeof(g_arrayMemory));
    return true;
  }();
  (void)once;
  if (size < 2 || size - 2 > UINT32_MAX) return 0;
  const bool byteSwap = (data[0] & 1) != 0;
  ResetDecoder(data[1]);
  // An exact-size copy, so that a read past the stream's end is a read past the allocation.
  const std::vector<uint8_t> stream(data + 2, data + size);
  const auto streamSize = static_cast<uint32_t>(stream.size());
  g_drawsUntilFull = data[0] >> 1;
  uint32_t pos = 0;
  while (pos < streamSize) {
    const uint32_t consumed = tessera::gx::fifo::decode(stream.data() + pos, streamSize - pos, byteSwap, TouchDraw);
    if (consumed > streamSize - pos) __builtin_trap();
    if (consumed == streamSize - pos) break;
    // Stopped at a draw: it must be one, and it is decoded again from its opcode.
    if ((stream[pos + consumed] & 0xC0) != 0x80) __builtin_trap();
    pos += consumed;
  }
  return 0;
}
