// Decoders of BP register fields that do not depend on the GX state: TEV operations, TEV order channels,
// the texture map registers and the EFB pixel format.
#pragma once

#include <cstdint>

namespace tessera::gx::fifo {
// The operation of a TEV colour or alpha environment word (BP 0xC0-0xDF): 0 add, 1 subtract, 8-15 compares.
struct TevOp {
  uint8_t op;
  uint8_t bias;   // 0 in compare mode
  uint8_t scale;  // 0 in compare mode
};
TevOp decode_tev_op(uint32_t value);

// The 3-bit colour channel field of a TEV order to a GXChannelID.
uint8_t r2c(uint32_t channelField);

// A TEV colour register or konstant colour load (BP 0xE0-0xE7): an even register carries red and alpha, an odd
// one blue and green, each / 255.
struct TevColorLoad {
  bool konst;       // bit 23: a konstant colour (8-bit fields), else a TEV register (signed 11-bit fields)
  uint8_t index;    // 0-3
  bool redAlpha;    // even register
  float low;        // red or blue
  float high;       // alpha or green
};
TevColorLoad decode_tev_color_load(uint32_t reg, uint32_t value);

// Which texture map and which of its registers a BP register is.
struct TexBpReg {
  uint8_t map;   // 0-7
  uint8_t kind;  // 0 mode 0, 1 mode 1, 2-5 image 0-3, 6 TLUT
  bool valid;
};
TexBpReg decode_tex_bp_reg(uint32_t reg);

// The EFB pixel format from the pixel-engine control word (BP 0x43) and the constant-alpha word (BP 0x42).
// Formats the layer cannot draw into warn each time and fall back.
uint8_t decode_pixel_fmt(uint32_t peControl, uint32_t cmode1);
}  // namespace tessera::gx::fifo
