// Expected GX command bytes, and the bytes waiting in the FIFO, for tests of the GX writers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tessera/fifo/fifo.h"

namespace tessera::testing {
using Bytes = std::vector<uint8_t>;

// Returns a copy, so later FIFO writes do not alter it; reading does not drain the buffer.
inline Bytes FifoBytes() {
  const uint8_t* data = gx::fifo::get_buffer_data();
  return Bytes(data, data + gx::fifo::get_buffer_size());
}

// Appends the low `bytes` bytes, highest first: 0x0102 in four bytes is 00 00 01 02.
inline void AppendBe(Bytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline Bytes Bp(uint32_t word) {
  Bytes out{0x61};
  AppendBe(out, word, 4);
  return out;
}
inline Bytes Cp(uint8_t reg, uint32_t value) {
  Bytes out{0x08, reg};
  AppendBe(out, value, 4);
  return out;
}
inline Bytes Xf(uint16_t address, std::initializer_list<uint32_t> words) {
  Bytes out{0x10};
  // The header holds the word count less one above the 16-bit address, so `words` must not be
  // empty. Seven words at 0x1020 give 0x00061020.
  AppendBe(out, uint64_t{static_cast<uint32_t>(words.size() - 1) << 16 | address}, 4);
  for (uint32_t word : words) AppendBe(out, word, 4);
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
}  // namespace tessera::testing
