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

// Top bit set: opaque 5-5-5; clear: 3-bit alpha and 4-4-4.
constexpr Rgba8 texel_rgb5a3(uint16_t word) {
  if (word & 0x8000) return {expand5((word >> 10) & 0x1F), expand5((word >> 5) & 0x1F), expand5(word & 0x1F), 255};
  return {expand4((word >> 8) & 0xF), expand4((word >> 4) & 0xF), expand4(word & 0xF), expand3((word >> 12) & 0x7)};
}

inline void store_rgba8(uint8_t* out, Rgba8 texel) {
  out[0] = texel.r;
  out[1] = texel.g;
  out[2] = texel.b;
  out[3] = texel.a;
}
}  // namespace tessera::gfx
