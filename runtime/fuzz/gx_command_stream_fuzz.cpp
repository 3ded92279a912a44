// Fuzz target: splitting GX command streams in both byte orders, with vertex layouts taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "tessera/fifo/command_stream.h"

namespace {
constexpr size_t kLayoutBytes = 2 * 4 + 24 * 4;

void Walk(const uint8_t* data, uint32_t size, bool byteSwap, const std::optional<uint32_t> (&sizes)[8]) {
  uint32_t pos = 0;
  while (pos < size) {
    const tessera::gx::Command command = tessera::gx::next_command(data, pos, size, byteSwap, sizes);
    if (command.length == 0 || command.length > size - pos) __builtin_trap();
    pos += command.length;
  }
  if (pos != size) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kLayoutBytes || size - kLayoutBytes > UINT32_MAX) return 0;
  tessera::gx::VertexLayoutWords words;
  static_assert(sizeof(words) == kLayoutBytes);
  std::memcpy(&words, data, kLayoutBytes);
  std::optional<uint32_t> sizes[8];
  for (uint8_t fmt = 0; fmt < 8; ++fmt) sizes[fmt] = tessera::gx::vertex_size(words, fmt);
  // An exact-size copy, so that a read past the stream's end is a read past the allocation.
  const std::vector<uint8_t> stream(data + kLayoutBytes, data + size);
  const auto streamSize = static_cast<uint32_t>(stream.size());
  Walk(stream.data(), streamSize, true, sizes);
  Walk(stream.data(), streamSize, false, sizes);
  return 0;
}
