// The hex dump that reports an unknown opcode in a GX command stream.
#pragma once

#include <cstdint>
#include <string>

namespace tessera::gx {
// "  hex dump (pos S-E):..." over the 16 bytes before pos, the byte at pos in brackets, and up to 16 after it,
// never past size. pos < size.
std::string unknown_opcode_dump(const uint8_t* data, uint32_t pos, uint32_t size);
// Bytes start..end (inclusive) as " xx", the one at `marked` as "[xx]".
std::string hex_bytes(const uint8_t* data, uint32_t marked, uint32_t start, uint32_t end);
}  // namespace tessera::gx
