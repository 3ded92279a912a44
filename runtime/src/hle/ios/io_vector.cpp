// Decoding of ioctlv vector tables.
#include "hle/ios/io_vector.h"

namespace RuntimeHle {
namespace {
// Turns the raw bytes of a vector table into address and length pairs, building each word byte by
// byte so that neither the host's byte order nor the table's alignment matters.
uint32_t BigWord(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}
}  // namespace

std::optional<std::vector<IoVector>> DecodeIoVectorTable(std::span<const uint8_t> tableBytes, uint32_t numIn,
                                                         uint32_t numOut) {
  if (!IoVectorCountFits(numIn, numOut)) return std::nullopt;
  const uint64_t count = uint64_t{numIn} + numOut;
  // Two inputs and one output need 24 bytes; bytes beyond that are ignored.
  if (tableBytes.size() < count * kIoVectorBytes) return std::nullopt;
  std::vector<IoVector> vectors;
  vectors.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = tableBytes.data() + i * kIoVectorBytes;
    vectors.push_back({BigWord(entry), BigWord(entry + 4)});
  }
  return vectors;
}
}  // namespace RuntimeHle
