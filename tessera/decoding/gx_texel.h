// Expansion of the GX texel encodings to 8-bit RGBA; each widening repeats a field's high bits in its low bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tessera::gfx {
struct Rgba8 {
  uint8_t r, g, b, a;
};

constexpr uint8_t expand3(uint32_t f) { return static_cast<uint8_t>((f << 5) | (f << 2) | (f >> 1)); }
constexpr uint8_t expand4(uint32_t f) { return static_cast<uint8_t>(f * 0x11); }
constexpr uint8_t expand5(uint32_t f) { return static_cast<uint8_t>((f << 3) | (f >> 2)); }
constexpr uint8_t expand6(uint32_t f) { return static_cast<uint8_t>((f << 2) | (f >> 4)); }

constexpr uint16_t load_be16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

// Texels packed as the bytes R, G, B, A in memory order (the host is little-endian), so that a row of them is
// stored at once.
constexpr uint32_t pack_rgba8(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

constexpr uint32_t texel_ia8(uint8_t alpha, uint8_t intensity) {
  return pack_rgba8(intensity, intensity, intensity, alpha);
}

constexpr uint32_t texel_rgb565(uint16_t word) {
  return pack_rgba8(expand5(word >> 11), expand6((word >> 5) & 0x3F), expand5(word & 0x1F), 255);
}

// Top bit set: opaque 5-5-5; clear: 3-bit alpha and 4-4-4. Both are computed and one is masked in, so that a row
// of texels runs without branches.
constexpr uint32_t texel_rgb5a3(uint16_t word) {
  const uint32_t opaque =
      pack_rgba8(expand5((word >> 10) & 0x1F), expand5((word >> 5) & 0x1F), expand5(word & 0x1F), 0xFF);
  const uint32_t translucent = pack_rgba8(expand4((word >> 8) & 0xF), expand4((word >> 4) & 0xF),
                                          expand4(word & 0xF), expand3((word >> 12) & 0x7));
  const uint32_t mask = 0u - (uint32_t{word} >> 15);
  return (opaque & mask) | (translucent & ~mask);
}

constexpr Rgba8 unpack_rgba8(uint32_t texel) {
  return {static_cast<uint8_t>(texel), static_cast<uint8_t>(texel >> 8), static_cast<uint8_t>(texel >> 16),
          static_cast<uint8_t>(texel >> 24)};
}

static_assert(std::endian::native == std::endian::little, "packed texels are stored in host byte order");

inline void store_rgba8(uint8_t* out, uint32_t texel) { std::memcpy(out, &texel, sizeof texel); }
}  // namespace tessera::gfx
