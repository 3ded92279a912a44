// Unsigned and signed bit fields of GX register words.
#pragma once

#include <cstdint>

namespace tessera::gx {
constexpr uint32_t bits(uint32_t word, uint32_t shift, uint32_t count) {
  return (word >> shift) & ((1u << count) - 1);
}
constexpr int32_t signed_bits(uint32_t word, uint32_t shift, uint32_t count) {
  return static_cast<int32_t>(bits(word, shift, count) << (32 - count)) >> (32 - count);
}
}  // namespace tessera::gx
