// Decoders of BP register fields that do not depend on the GX state.
#include "tessera/commands/bp_field_decode.h"

#include "tessera/core/logging.h"

namespace tessera::gx::fifo {
namespace {
// Pure decoders: each takes raw register words and returns plain values, leaving the caller to
// store them in the GX state. Their only side effect is the warning decode_pixel_fmt logs for
// formats it must replace.
constexpr Module Log{"tessera::gx::fifo"};
}  // namespace

TevOp decode_tev_op(uint32_t value) {
  const auto bias = static_cast<uint8_t>((value >> 16) & 3);
  const auto subtract = static_cast<uint8_t>((value >> 18) & 1);
  const auto scale = static_cast<uint8_t>((value >> 20) & 3);
  // Bias 3 marks a compare, where the scale and subtract bits pick which one: scale 2 with
  // subtract 1 gives 8 + 4 + 1 = 13.
  if (bias == 3) return {static_cast<uint8_t>(8 + 2 * scale + subtract), 0, 0};
  return {subtract, bias, scale};
}

uint8_t r2c(uint32_t channelField) {
  // GX_COLOR0A0, GX_COLOR1A1, GX_COLOR0A0, GX_COLOR1A1, GX_COLOR0A0, GX_ALPHA_BUMP, GX_ALPHA_BUMPN, GX_COLOR_ZERO
  constexpr uint8_t kChannels[8] = {4, 5, 4, 5, 4, 7, 8, 6};
  return kChannels[channelField & 7];
}

TevColorLoad decode_tev_color_load(uint32_t reg, uint32_t value) {
  // Moves bit 10 up to bit 31 so that the shift back copies the sign: 0x7FF becomes -1, 0x400
  // becomes -1024.
  const auto signed11 = [](uint32_t field) { return static_cast<float>(static_cast<int32_t>(field << 21) >> 21); };
  const bool konst = (value >> 23) & 1;
  const float low = konst ? static_cast<float>(value & 0xFF) : signed11(value & 0x7FF);
  const float high = konst ? static_cast<float>((value >> 12) & 0xFF) : signed11((value >> 12) & 0x7FF);
  return {konst, static_cast<uint8_t>(((reg - 0xE0) / 2) & 3), (reg & 1) == 0, low / 255.0f, high / 255.0f};
}

TexBpReg decode_tex_bp_reg(uint32_t reg) {
  // Maps 0-3 at 0x80-0x9B and maps 4-7 at 0xA0-0xBB, four registers (one per map) per kind.
  for (uint32_t bank = 0; bank < 2; ++bank) {
    const uint32_t first = 0x80 + 0x20 * bank;
    if (reg >= first && reg < first + 7 * 4) {
      // For 0xA6 the offset is 6 in bank 1: map 2 + 4 = 6, kind 1. The gap 0x9C-0x9F belongs to
      // neither bank.
      const uint32_t offset = reg - first;
      return {static_cast<uint8_t>(offset % 4 + 4 * bank), static_cast<uint8_t>(offset / 4), true};
    }
  }
  return {0, 0, false};
}

uint8_t decode_pixel_fmt(uint32_t peControl, uint32_t cmode1) {
  const uint32_t format = peControl & 7;
  if (format <= 3) return static_cast<uint8_t>(format);
  if (format == 5) return 7;  // YUV420
  if (format == 4) {
    const uint32_t subtype = (cmode1 >> 9) & 3;
    if (subtype == 1) return 5;
    if (subtype == 2) return 6;
    if (subtype == 3) Log.warn("command_processor: unsupported cmode1 pixel subtype {}", subtype);
    // Subtype 0 arrives here silently, subtype 3 after its warning.
    return 4;
  }
  Log.warn("command_processor: unsupported PE pixel format {}", format);
  return 0;
}
}  // namespace tessera::gx::fifo
