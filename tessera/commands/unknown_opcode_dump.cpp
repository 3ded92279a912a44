// The hex dump that reports an unknown opcode in a GX command stream.
#include "tessera/commands/unknown_opcode_dump.h"

#include <algorithm>

#include <fmt/format.h>

namespace tessera::gx {
std::string unknown_opcode_dump(const uint8_t* data, uint32_t pos, uint32_t size) {
  const uint32_t start = pos < 16 ? 0 : pos - 16;
  const uint32_t end = std::min<uint64_t>(uint64_t{pos} + 17, size) - 1;
  return fmt::format("  hex dump (pos {}-{}):{}", start, end, hex_bytes(data, pos, start, end));
}

std::string hex_bytes(const uint8_t* data, uint32_t marked, uint32_t start, uint32_t end) {
  std::string bytes;
  for (uint32_t at = start; at <= end; ++at) {
    bytes += at == marked ? fmt::format("[{:02x}]", data[at]) : fmt::format(" {:02x}", data[at]);
  }
  return bytes;
}
}  // namespace tessera::gx
