// Expansion of the GX texel encodings to 8-bit RGBA; each widening repeats a field's high bits in its low bits.
#pragma once

#include <cstdint>

namespace tessera::gfx {
struct Rgba8 {
  uint8_t r, g, b, a;
};

constexpr uint8_t expand3(uint32_t f) { return static_cast<uint8_t>((f << 5) | (f << 2) | (f >> 1)); }
constexpr uint8_t expand4(uint32_t f) { return static_cast<uint8_t>(f * 0x11); }
constexpr uint8_t expand5(uint32_t f) { return static_cast<uint8_t>((f << 3) | (f >> 2)); }
constexpr uint8_t expand6(uint32_t f) { return static_cast<uint8_t>((f << 2) | (f >> 4)); }

constexpr uint16_t load_be16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

constexpr Rgba8 texel_ia8(uint8_t alpha, uint8_t intensity) { return {intensity, intensity, intensity, alpha}; }

constexpr Rgba8 texel_rgb565(uint16_t word) {
  return {expand5(word >> 11), expand6((word >> 5) & 0x3F), expand5(word & 0x1F), 255};
}

// Top bit set: opaque 5-5-5; clear: 3-bit alpha and 4-4-4. Both are computed and one is masked in, since the
// top bit varies from texel to texel and a branch on it mispredicts.
constexpr Rgba8 texel_rgb5a3(uint16_t word) {
  const uint32_t opaque = uint32_t{expand5((word >> 10) & 0x1F)} | uint32_t{expand5((word >> 5) & 0x1F)} << 8 |
                          uint32_t{expand5(word & 0x1F)} << 16 | 0xFF000000u;
  const uint32_t translucent = uint32_t{expand4((word >> 8) & 0xF)} | uint32_t{expand4((word >> 4) & 0xF)} << 8 |
                               uint32_t{expand4(word & 0xF)} << 16 | uint32_t{expand3((word >> 12) & 0x7)} << 24;
  const uint32_t mask = 0u - (uint32_t{word} >> 15);
  const uint32_t rgba = (opaque & mask) | (translucent & ~mask);
  return {static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba >> 16),
          static_cast<uint8_t>(rgba >> 24)};
}

inline void store_rgba8(uint8_t* out, Rgba8 texel) {
  out[0] = texel.r;
  out[1] = texel.g;
  out[2] = texel.b;
  out[3] = texel.a;
}
}  // namespace tessera::gfx
