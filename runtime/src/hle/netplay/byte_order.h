// Big-endian fields of the netplay byte formats: appended to a byte vector, loaded from a byte pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Quenbrisk::Netplay {
// Appends the low `byteCount` bytes of `value`, most significant first.
inline void AppendBigEndian(std::vector<uint8_t>& out, uint64_t value, size_t byteCount) {
  for (size_t i = byteCount; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void AppendDouble(std::vector<uint8_t>& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendBigEndian(out, bits, 8);
}

inline uint64_t LoadBigEndian(const uint8_t* bytes, size_t byteCount) {
  uint64_t value = 0;
  for (size_t i = 0; i < byteCount; ++i) value = (value << 8) | bytes[i];
  return value;
}

inline double LoadDouble(const uint8_t* bytes) {
  const uint64_t bits = LoadBigEndian(bytes, 8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace Quenbrisk::Netplay
