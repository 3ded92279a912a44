// The pixel-engine and rasteriser setters.
#include "tessera/gx/gx_pixel.h"

#include <bit>
#include <cmath>

#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"

using namespace tessera::gx;

namespace {
// Turns pixel and rasteriser settings into BP words, mostly by replacing fields of a shadow word
// and sending it straight away. Blending, dithering and the colour and alpha update bits share
// cmode0, so each setter must preserve the others' fields. Changes to genMode are usually only
// flagged and go out with the dirty flush. Fog, clip mode and the field mask have no shadow copy
// here.
constexpr tessera::Module Log{"tessera::gx"};

void send_cmode0(uint32_t shift, bool on) {
  __gx->cmode0 = set_bits(__gx->cmode0, shift, 1, on);
  write_bp(__gx->cmode0);
}

// Unordered values count as equal, so a NaN range gives the degenerate parameters.
bool same(float a, float b) { return !(a < b) && !(a > b); }
uint32_t float_bits(float value) { return std::bit_cast<uint32_t>(value); }
}  // namespace

void GXSetBlendMode(uint32_t type, uint32_t src, uint32_t dst, uint32_t op) {
  uint32_t& word = __gx->cmode0;
  // Types 1 and 3 both enable blending, 3 with bit 11 for subtraction, and type 2 enables the
  // logic operation. The three bits are rewritten on each call so that nothing of the previous
  // type remains.
  word = set_bits(word, 0, 1, type == 1 || type == 3);
  word = set_bits(word, 1, 1, type == 2);
  word = set_bits(word, 11, 1, type == 3);
  word = set_bits(word, 5, 3, dst);
  word = set_bits(word, 8, 3, src);
  word = set_bits(word, 12, 4, op);
  write_bp(word);
}

void GXSetColorUpdate(bool on) { send_cmode0(3, on); }
void GXSetAlphaUpdate(bool on) { send_cmode0(4, on); }
void GXSetDither(bool on) { send_cmode0(2, on); }

void GXSetZMode(bool enable, uint32_t func, bool update) {
  __gx->zmode = set_bits(set_bits(set_bits(__gx->zmode, 0, 1, enable), 1, 3, func), 4, 1, update);
  write_bp(__gx->zmode);
}

void GXSetZCompLoc(bool beforeTex) {
  __gx->peCtrl = set_bits(__gx->peCtrl, 6, 1, beforeTex);
  write_bp(__gx->peCtrl);
}

void GXSetPixelFmt(uint32_t pixelFmt, uint32_t zFmt) {
  if (pixelFmt >= 8) {
    static tessera::WarningCap cap{"GXSetPixelFmt with an unknown pixel format"};
    warn_capped(Log, cap, "GXSetPixelFmt: ignoring unknown pixel format {}", pixelFmt);
    return;
  }
  // Formats 4 to 6 share hardware code 4, and 7 becomes 5.
  const uint32_t code = pixelFmt <= 3 ? pixelFmt : pixelFmt <= 6 ? 4 : 5;
  const uint32_t before = __gx->peCtrl;
  __gx->peCtrl = set_bits(__gx->peCtrl, 0, 6, code | zFmt << 3);
  // An unchanged word is not sent again. Bit 9 of genMode is set only for format 2 and waits for
  // the dirty flush.
  if (__gx->peCtrl != before) {
    write_bp(__gx->peCtrl);
    __gx->genMode = set_bits(__gx->genMode, 9, 1, pixelFmt == 2);
    __gx->dirtyState |= dirty::GenMode;
  }
  // Switching among formats 4 to 6 can leave peCtrl as it was, so the part that tells them apart
  // is sent outside the check above: 4, 5 and 6 give 0, 1 and 2.
  if (pixelFmt >= 4 && pixelFmt <= 6) {
    __gx->cmode1 = set_bits(__gx->cmode1, 9, 2, pixelFmt & 3);
    write_bp(__gx->cmode1);
  }
}

void GXSetDstAlpha(bool enable, uint8_t alpha) {
  __gx->cmode1 = set_bits(set_bits(__gx->cmode1, 0, 8, alpha), 8, 1, enable);
  write_bp(__gx->cmode1);
}

void GXSetFieldMask(bool odd, bool even) { write_bp(0x44, uint32_t{even} | uint32_t{odd} << 1); }

void GXSetFieldMode(bool fieldMode, bool halfAspect) {
  __gx->lpSize = set_bits(__gx->lpSize, 22, 1, halfAspect);
  write_bp(__gx->lpSize);
  // The field-mode write is enclosed by two mask writes; keep this order.
  __GXFlushTextureState();
  write_bp(0x68, fieldMode);
  __GXFlushTextureState();
}

void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  // Edges are stored with an offset of 342, and the far edges are inclusive, hence 341. Left 0
  // with width 640 gives 342 and 981.
  __gx->suScis0 = set_bits(set_bits(__gx->suScis0, 0, 11, top + 342), 12, 11, left + 342);
  __gx->suScis1 = set_bits(set_bits(__gx->suScis1, 0, 11, top + height + 341), 12, 11, left + width + 341);
  write_bp(__gx->suScis0);
  write_bp(__gx->suScis1);
}

void GXGetScissor(uint32_t* left, uint32_t* top, uint32_t* width, uint32_t* height) {
  // Undoes the offset and the inclusive edge: 981 - 342 + 1 gives back 640.
  const uint32_t y0 = bits(__gx->suScis0, 0, 11), x0 = bits(__gx->suScis0, 12, 11);
  const uint32_t y1 = bits(__gx->suScis1, 0, 11), x1 = bits(__gx->suScis1, 12, 11);
  *left = x0 - 342;
  *top = y0 - 342;
  *width = x1 - x0 + 1;
  *height = y1 - y0 + 1;
}

void GXSetScissorBoxOffset(int32_t x, int32_t y) {
  g_gxState.scissorBoxOffset[0] = x;
  g_gxState.scissorBoxOffset[1] = y;
  // The register counts in steps of two pixels, so the lowest bit is lost: x = 0 and x = 1 both
  // store 171.
  write_bp(0x59, (static_cast<uint32_t>(x + 342) >> 1 & 0x3FF) | (static_cast<uint32_t>(y + 342) >> 1 & 0x3FF) << 10);
}

void GXSetCullMode(uint32_t mode) {
  // Modes 1 and 2 are swapped in hardware, while 0 and 3 pass through. GXGetCullMode applies the
  // same swap to return the caller's value.
  const uint32_t hardware = mode == 1 ? 2 : mode == 2 ? 1 : mode;
  __gx->genMode = set_bits(__gx->genMode, 14, 2, hardware);
  __gx->dirtyState |= dirty::GenMode;
}

void GXGetCullMode(uint32_t* mode) {
  const uint32_t hardware = bits(__gx->genMode, 14, 2);
  *mode = hardware == 1 ? 2 : hardware == 2 ? 1 : hardware;
}

void GXSetClipMode(uint32_t mode) { write_xf(0x1005, mode); }

void GXSetCoPlanar(bool on) {
  __gx->genMode = set_bits(__gx->genMode, 19, 1, on);
  // Register 0xFE restricts the next BP write to the bits given, here bit 19. Other pending
  // genMode changes therefore keep their dirty flag and still need the flush.
  write_bp(0xFE080000);
  write_bp(__gx->genMode);
}

void GXSetFog(uint32_t type, float startZ, float endZ, float nearZ, float farZ, GXColor color) {
  // Equal planes would divide by zero below; such ranges use fixed parameters instead.
  const bool degenerate = same(farZ, nearZ) || same(endZ, startZ);
  float a = 0, c = 0;
  uint32_t bMagnitude = 0, bShift = 0;
  // Bit 3 of the type selects orthographic fog, which is linear in depth and needs no b term.
  if (type & 8) {
    if (!degenerate) {
      a = (farZ - nearZ) / (endZ - startZ);
      c = (startZ - nearZ) / (endZ - startZ);
    }
  } else {
    float pa = 0, pc = 0, b = 0.5f;
    if (!degenerate) {
      pa = nearZ * farZ / ((farZ - nearZ) * (endZ - startZ));
      pc = startZ / (endZ - startZ);
      b = farZ / (farZ - nearZ);
    }
    int32_t n = 0;
    // Brings b into 0.5 to 1 and counts the halvings in n. Near 0.1 and far 1 give b = 1.11,
    // halved once to 0.556, so the shift is 2 and a is scaled by 1/4 to match.
    while (b > 1) {
      b /= 2;
      ++n;
    }
    while (b > 0 && b < 0.5f) {
      b *= 2;
      --n;
    }
    a = pa * std::ldexp(1.0f, -(n + 1));
    bMagnitude = static_cast<uint32_t>(static_cast<int64_t>(b * 8388638.0f)) & 0xFFFFFF;
    bShift = static_cast<uint32_t>(n + 1) & 31;
    c = pc;
  }
  // Dropping 12 bits leaves the sign, the exponent and the top 11 mantissa bits.
  write_bp(0xEE, float_bits(a) >> 12);
  write_bp(0xEF, bMagnitude);
  write_bp(0xF0, bShift);
  write_bp(0xF1, float_bits(c) >> 12 | ((type >> 3) & 1) << 20 | (type & 7) << 21);
  GXSetFogColor(color);
}

void GXSetFogColor(GXColor color) {
  // Alpha is not sent.
  write_bp(0xF2, uint32_t{color.r} << 16 | uint32_t{color.g} << 8 | color.b);
}

void GXSetFogRangeAdj(bool enable, uint16_t center, const uint16_t* table) {
  if (enable && table != nullptr) {
    // Ten 12-bit entries go out in pairs, the even one in the low half. When disabled or without a
    // table, the earlier entries stay in place.
    for (uint32_t k = 0; k < 5; ++k) {
      write_bp(static_cast<uint8_t>(0xE9 + k), (table[2 * k] & 0xFFFu) | (table[2 * k + 1] & 0xFFFu) << 12);
    }
  }
  // The mask clears bit 10, leaving it free for the enable flag: centre 320 gives 662, or 1686
  // when enabled.
  const uint32_t value = ((uint32_t{center} + 342) & 0x1FBFF) + (enable ? 1024 : 0);
  write_bp(0xE8, value);
}
