// Big-endian fields of the netplay byte formats: doubles, and numbers appended to a byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "memory/big_endian_bytes.h"

namespace Quenbrisk::Netplay {
// Moves doubles and integers between memory and big-endian bytes. A double travels as its 64-bit
// pattern, copied with memcpy because reading it through a cast pointer would break the aliasing
// rules. LoadDouble reverses StoreDouble.
inline uint8_t* StoreDouble(uint8_t* at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return BigEndian::Store(at, bits, 8);
}

inline void AppendBigEndian(std::vector<uint8_t>& out, uint64_t value, size_t byteCount) {
  out.resize(out.size() + byteCount);
  // The address is taken after the resize, which may have moved the buffer.
  BigEndian::Store(out.data() + out.size() - byteCount, value, byteCount);
}

inline void AppendDouble(std::vector<uint8_t>& out, double value) {
  out.resize(out.size() + 8);
  StoreDouble(out.data() + out.size() - 8, value);
}

inline double LoadDouble(const uint8_t* bytes) {
  const uint64_t bits = BigEndian::Load(bytes, 8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace Quenbrisk::Netplay
