// Unsigned and signed bit fields of GX register words.
#pragma once

#include <cstdint>

namespace tessera::gx {
constexpr uint32_t bits(uint32_t word, uint32_t shift, uint32_t count) {
  return (word >> shift) & ((1u << count) - 1);
}
// word with its `count` bits at `shift` replaced by the low bits of value.
constexpr uint32_t set_bits(uint32_t word, uint32_t shift, uint32_t count, uint32_t value) {
  const uint32_t mask = ((1u << count) - 1) << shift;
  return (word & ~mask) | ((value << shift) & mask);
}
constexpr int32_t signed_bits(uint32_t word, uint32_t shift, uint32_t count) {
  return static_cast<int32_t>(bits(word, shift, count) << (32 - count)) >> (32 - count);
}
}  // namespace tessera::gx
