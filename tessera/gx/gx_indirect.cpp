// The indirect-texturing setters.
#include "tessera/gx/gx_indirect.h"

#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_shadow.h"

using namespace tessera::gx;

// Packs indirect-texturing calls into register words, either by editing fields of the shadow block
// or by building a word on the spot. The stage count only changes genMode and is sent at the next
// dirty flush; the order and scale setters send their shadow word at once, and the matrix and
// per-stage setters keep no shadow copy. The warp, repeat, bump and tile helpers are presets that
// end in GXSetTevIndirect, so its range check covers them too.
void GXSetNumIndStages(uint8_t stages) {
  __gx->genMode = set_bits(__gx->genMode, 16, 3, stages);
  __gx->dirtyState |= dirty::BpMask | dirty::GenMode;
}

void GXSetIndTexOrder(uint32_t indStage, uint32_t coord, uint32_t map) {
  if (out_of_range("GXSetIndTexOrder: indirect stage", indStage, 4)) return;
  // Each stage owns six bits, the map below the coordinate: stage 2 has its map in bits 12-14 and
  // its coordinate in bits 15-17.
  __gx->iref = set_bits(set_bits(__gx->iref, 6 * indStage, 3, map), 6 * indStage + 3, 3, coord);
  write_bp(__gx->iref);
  // The flush derives the coordinate scales and the BP mask from iref, so both are stale once it
  // changes.
  __gx->dirtyState |= dirty::TexCoordScales | dirty::BpMask;
}

void GXSetIndTexCoordScale(uint32_t indStage, uint32_t scaleS, uint32_t scaleT) {
  if (out_of_range("GXSetIndTexCoordScale: indirect stage", indStage, 4)) return;
  uint32_t& word = indStage < 2 ? __gx->indTexScale0 : __gx->indTexScale1;
  // Two stages share a word: stage 3 uses indTexScale1 with S in bits 8-11 and T in bits 12-15.
  const uint32_t shift = indStage % 2 == 0 ? 0 : 8;
  word = set_bits(set_bits(word, shift, 4, scaleS), shift + 4, 4, scaleT);
  write_bp(word);
}

void GXSetIndTexMtx(uint32_t id, const float m[2][3], int8_t scaleExp) {
  // Ids 1-3, 5-7 and 9-11 name the same three matrices, and other ids fall back to the first. Id 6
  // gives k = 1, registers 0x09-0x0B.
  const uint32_t k = id >= 1 && id <= 3 ? id - 1 : id >= 5 && id <= 7 ? id - 5 : id >= 9 && id <= 11 ? id - 9 : 0;
  // The biased exponent is spread over the three column registers, two bits each, lowest first:
  // scaleExp 0 gives 17, sent as 1, 0, 1.
  const auto s = static_cast<uint32_t>(scaleExp + 17);
  for (uint32_t column = 0; column < 3; ++column) {
    // Eleven-bit two's complement with ten fraction bits: 0.5 becomes 0x200 and -0.5 becomes
    // 0x600. 1.0 does not fit and reads back as -1.
    const auto fixed = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 1024)) & 0x7FF; };
    write_bp(static_cast<uint8_t>(0x06 + 3 * k + column),
             fixed(m[0][column]) | fixed(m[1][column]) << 11 | ((s >> (2 * column)) & 3) << 22);
  }
}

void GXSetTevIndirect(uint32_t stage, uint32_t indStage, uint32_t format, uint32_t bias, uint32_t mtx,
                      uint32_t wrapS, uint32_t wrapT, bool addPrev, bool utcLod, uint32_t alphaSel) {
  if (out_of_range("GXSetTevIndirect: stage", stage, 16)) return;
  // Each field is masked so that an oversized argument cannot spill into its neighbour.
  write_bp(static_cast<uint8_t>(0x10 + stage), (indStage & 3) | (format & 3) << 2 | (bias & 7) << 4 |
                                                   (alphaSel & 3) << 7 | (mtx & 0xF) << 9 | (wrapS & 7) << 13 |
                                                   (wrapT & 7) << 16 | uint32_t{utcLod} << 19 |
                                                   uint32_t{addPrev} << 20);
}

void GXSetTevDirect(uint32_t stage) {
  if (out_of_range("GXSetTevDirect: stage", stage, 16)) return;
  write_bp(static_cast<uint8_t>(0x10 + stage), 0);
}

void GXSetTevIndWarp(uint32_t stage, uint32_t indStage, bool signedOffset, bool replace, uint32_t mtx) {
  const uint32_t wrap = replace ? 6 : 0;
  GXSetTevIndirect(stage, indStage, 0, signedOffset ? 7 : 0, mtx, wrap, wrap, false, false, 0);
}

void GXSetTevIndRepeat(uint32_t stage) { GXSetTevIndirect(stage, 0, 0, 0, 0, 6, 6, true, false, 0); }

void GXSetTevIndBumpXYZ(uint32_t stage, uint32_t indStage, uint32_t mtx) {
  GXSetTevIndirect(stage, indStage, 0, 7, mtx, 0, 0, false, false, 0);
}

void GXSetTevIndBumpST(uint32_t stage, uint32_t indStage, uint32_t mtx) {
  const bool regular = mtx >= 1 && mtx <= 3;
  // mtx 2 becomes 6 for the S pass and 10 for the T pass; a value outside 1-3 gives 0 for both.
  const uint32_t s = regular ? mtx + 4 : 0, t = regular ? mtx + 8 : 0;
  GXSetTevIndirect(stage, indStage, 0, 7, s, 6, 6, false, false, 0);
  // The second and third stages add the previous stage's result, so the three must stay
  // consecutive. From stage 14 on, the range check drops those that pass 15.
  GXSetTevIndirect(stage + 1, indStage, 0, 7, t, 6, 6, true, false, 0);
  GXSetTevIndirect(stage + 2, indStage, 0, 0, 0, 0, 0, true, false, 0);
}

void GXSetTevIndTile(uint32_t stage, uint32_t indStage, uint16_t tileSizeS, uint16_t tileSizeT,
                     uint16_t tileSpacingS, uint16_t tileSpacingT, uint32_t format, uint32_t mtx, uint32_t bias,
                     uint32_t alphaSel) {
  float m[2][3] = {};
  int32_t exponent = 0;
  if (bias == 1 || bias == 3 || bias == 5 || bias == 7) {
    m[0][0] = tileSizeS;
    exponent = tileSpacingS;
  }
  if (bias == 2 || bias == 3 || bias == 6 || bias == 7) {
    m[1][1] = tileSizeT;
    exponent = tileSpacingT;
  }
  GXSetIndTexMtx(mtx, m, static_cast<int8_t>(exponent));
  // Spacings 4 to 8 map to wrap codes 5 down to 1; other values give code 6.
  const auto wrap = [](uint16_t spacing) { return spacing >= 4 && spacing <= 8 ? 9u - spacing : 6u; };
  GXSetTevIndirect(stage, indStage, format, bias, mtx, wrap(tileSpacingS), wrap(tileSpacingT), false, false,
                   alphaSel);
}
