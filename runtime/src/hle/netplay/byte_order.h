// Big-endian fields of the netplay byte formats: appended to a byte vector, loaded from a byte pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Quenbrisk::Netplay {
// Stores the low `byteCount` bytes (1 to 8) of `value` at `at`, most significant first; returns the next byte.
inline uint8_t* StoreBigEndian(uint8_t* at, uint64_t value, size_t byteCount) {
  const uint64_t swapped = __builtin_bswap64(value << (64 - 8 * byteCount));
  std::memcpy(at, &swapped, byteCount);
  return at + byteCount;
}

inline uint8_t* StoreDouble(uint8_t* at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return StoreBigEndian(at, bits, 8);
}

inline void AppendBigEndian(std::vector<uint8_t>& out, uint64_t value, size_t byteCount) {
  out.resize(out.size() + byteCount);
  StoreBigEndian(out.data() + out.size() - byteCount, value, byteCount);
}

inline void AppendDouble(std::vector<uint8_t>& out, double value) {
  out.resize(out.size() + 8);
  StoreDouble(out.data() + out.size() - 8, value);
}

// The `byteCount` bytes (1 to 8) at `bytes` as a big-endian number.
inline uint64_t LoadBigEndian(const uint8_t* bytes, size_t byteCount) {
  uint64_t raw = 0;
  std::memcpy(&raw, bytes, byteCount);
  return __builtin_bswap64(raw) >> (64 - 8 * byteCount);
}

inline double LoadDouble(const uint8_t* bytes) {
  const uint64_t bits = LoadBigEndian(bytes, 8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace Quenbrisk::Netplay
