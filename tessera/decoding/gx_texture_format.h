// The GX texture and palette format numbers the texture conversions take.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace tessera::gfx {
// Numbers the GX texture and palette formats and makes both enums printable with fmt. The GXTexFmt
// formatter gets its text from format_as, while the GXTlutFmt formatter holds its names itself.
// The two number ranges overlap, so a bare number needs its enum to be understood: 1 is GX_TF_I8
// as a texture format and GX_TL_RGB565 as a palette format.
enum GXTexFmt : uint32_t {
  GX_TF_I4 = 0,
  GX_TF_I8 = 1,
  GX_TF_IA4 = 2,
  GX_TF_IA8 = 3,
  GX_TF_RGB565 = 4,
  GX_TF_RGB5A3 = 5,
  GX_TF_RGBA8 = 6,
  GX_TF_C4 = 8,
  GX_TF_C8 = 9,
  GX_TF_C14X2 = 10,
  GX_TF_CMPR = 14,
  GX_TF_Z8 = 17,
  GX_TF_Z16 = 19,
  GX_TF_Z24X8 = 22,
  GX_CTF_R4 = 32,
  GX_CTF_RA4 = 34,
  GX_CTF_RA8 = 35,
  GX_CTF_YUVA8 = 38,
  GX_CTF_A8 = 39,
  GX_CTF_R8 = 40,
  GX_CTF_G8 = 41,
  GX_CTF_B8 = 42,
  GX_CTF_RG8 = 43,
  GX_CTF_GB8 = 44,
  GX_CTF_Z4 = 48,
  GX_CTF_Z8M = 57,
  GX_CTF_Z8L = 58,
  GX_CTF_Z16L = 60,
  GX_TF_R8_PC = 65,
  GX_TF_RGBA8_PC = 70,
};

enum GXTlutFmt : uint32_t {
  GX_TL_IA8 = 0,
  GX_TL_RGB565 = 1,
  GX_TL_RGB5A3 = 2,
};

// The GX name of a texture or copy format ("GX_TF_RGBA8"), or "GXTexFmt(n)" for a number without one.
std::string format_as(uint32_t format);

// True for formats whose texels are palette indices instead of colours; convert_texture picks its
// output format by this.
constexpr bool is_palette_index_format(uint32_t gxFormat) {
  return gxFormat == GX_TF_C4 || gxFormat == GX_TF_C8 || gxFormat == GX_TF_C14X2;
}

}  // namespace tessera::gfx

// Parsing is inherited from the string_view formatter, so width and alignment apply to the name.
template <>
struct fmt::formatter<tessera::gfx::GXTexFmt> : fmt::formatter<std::string_view> {
  auto format(tessera::gfx::GXTexFmt value, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tessera::gfx::format_as(value), ctx);
  }
};

template <>
struct fmt::formatter<tessera::gfx::GXTlutFmt> : fmt::formatter<std::string_view> {
  auto format(tessera::gfx::GXTlutFmt value, fmt::format_context& ctx) const {
    switch (value) {
      case tessera::gfx::GX_TL_IA8: return fmt::formatter<std::string_view>::format("GX_TL_IA8", ctx);
      case tessera::gfx::GX_TL_RGB565: return fmt::formatter<std::string_view>::format("GX_TL_RGB565", ctx);
      case tessera::gfx::GX_TL_RGB5A3: return fmt::formatter<std::string_view>::format("GX_TL_RGB5A3", ctx);
    }
    // Reached by a value outside the three cases; the cast prints its number, as in
    // "GXTlutFmt(3)".
    return fmt::format_to(ctx.out(), "GXTlutFmt({})", static_cast<uint32_t>(value));
  }
};
