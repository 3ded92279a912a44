// Big-endian numbers in host byte buffers: the guest's and its file and wire formats' byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace BigEndian {
// Stores the low `byteCount` bytes (1 to 8) of `value` at `at`, most significant first; returns the next byte.
inline uint8_t* Store(uint8_t* at, uint64_t value, size_t byteCount) {
  const uint64_t swapped = __builtin_bswap64(value << (64 - 8 * byteCount));
  std::memcpy(at, &swapped, byteCount);
  return at + byteCount;
}

// The `byteCount` bytes (1 to 8) at `bytes` as a big-endian number.
inline uint64_t Load(const uint8_t* bytes, size_t byteCount) {
  uint64_t raw = 0;
  std::memcpy(&raw, bytes, byteCount);
  return __builtin_bswap64(raw) >> (64 - 8 * byteCount);
}
}  // namespace BigEndian
