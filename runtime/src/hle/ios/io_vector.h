// The ioctlv vector table: (numIn + numOut) entries of a big-endian address and length, inputs first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace RuntimeHle {
struct IoVector {
  uint32_t address;
  uint32_t length;
};

inline constexpr uint32_t kIoVectorBytes = 8;
// More vectors than this in one request is refused before the table is read.
inline constexpr uint32_t kMaxIoVectors = 32;

// Whether a request of numIn and numOut vectors is within kMaxIoVectors; the sum is taken in 64 bits, so counts
// that wrap around 32 bits are refused too.
inline bool IoVectorCountFits(uint32_t numIn, uint32_t numOut) {
  return uint64_t{numIn} + numOut <= kMaxIoVectors;
}

// Decodes the table bytes; empty when the counts exceed kMaxIoVectors together or the bytes are too few.
std::optional<std::vector<IoVector>> DecodeIoVectorTable(std::span<const uint8_t> tableBytes, uint32_t numIn,
                                                         uint32_t numOut);
}  // namespace RuntimeHle
