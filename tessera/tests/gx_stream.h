// Builds GX command streams, big-endian unless littleEndian is set (as GXCallDisplayListLE lists are), for tests.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tessera::testing {
// Appends commands to a byte vector through chained calls, each writer returning the stream
// itself. Wider values are split down to u8, which keeps the low eight bits, and the command
// writers put an opcode before their payload. The byte order is read at each write, so
// littleEndian has to be set before the first multi-byte value.
struct GxStream {
  std::vector<uint8_t> bytes;
  bool littleEndian = false;

  GxStream& u8(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  GxStream& u16(uint32_t v) { return littleEndian ? u8(v).u8(v >> 8) : u8(v >> 8).u8(v); }
  // 0x11223344 becomes 11 22 33 44, or 44 33 22 11 when little-endian.
  GxStream& u32(uint32_t v) { return littleEndian ? u16(v).u16(v >> 16) : u16(v >> 16).u16(v); }
  GxStream& u64(uint64_t v) {
    const auto high = static_cast<uint32_t>(v >> 32);
    const auto low = static_cast<uint32_t>(v);
    return littleEndian ? u32(low).u32(high) : u32(high).u32(low);
  }
  GxStream& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }

  GxStream& cp(uint8_t reg, uint32_t value) { return u8(0x08).u8(reg).u32(value); }
  GxStream& bp(uint32_t word) { return u8(0x61).u32(word); }
  GxStream& xf(uint16_t address, std::initializer_list<uint32_t> words) {
    // The upper half holds the word count minus one, so the list needs at least one word: 12 words
    // at address 0 give 0x000B0000.
    u8(0x10).u32(static_cast<uint32_t>(words.size() - 1) << 16 | address);
    for (const uint32_t word : words) u32(word);
    return *this;
  }
  GxStream& xf_floats(uint16_t address, std::initializer_list<float> words) {
    u8(0x10).u32(static_cast<uint32_t>(words.size() - 1) << 16 | address);
    for (const float word : words) f32(word);
    return *this;
  }
  GxStream& ext(uint16_t sub) { return u8(0x50).u16(sub); }
  // The parameter hides the member of the same name and sets only the trailing flag byte; the
  // address and size still follow the stream's own order. The address is stored as a raw pointer,
  // so the array must outlive any use of the stream.
  GxStream& array_base(uint32_t n, const void* data, uint32_t size, bool littleEndian) {
    return ext(0x0010 + n).u64(reinterpret_cast<uintptr_t>(data)).u32(size).u8(littleEndian ? 1 : 0);
  }
  // Count and vertexBytes are not checked against each other: three 16-byte vertices need 48.
  GxStream& draw(uint8_t opcode, uint16_t count, uint32_t vertexBytes, uint8_t fill = 0xAB) {
    u8(opcode).u16(count);
    bytes.insert(bytes.end(), vertexBytes, fill);
    return *this;
  }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};
}  // namespace tessera::testing
