// The TEV setters: shadow words in the console's layouts, each sent whole as a BP load.
#include "tessera/gx/gx_tev.h"

#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_shadow.h"

using namespace tessera::gx;

namespace {
// Packs TEV settings into BP words, editing only the fields a call owns and sending the whole
// word. Setters therefore share state: colour inputs and colour op edit tevc; alpha inputs, alpha
// op and swap mode edit teva; konstant selections and swap tables edit tevKsel. Colour registers,
// alpha compare and Z texture have no shadow here and are built from the arguments alone. The
// stage count is only marked dirty and leaves with a later flush.
constexpr uint32_t kStages = 16;

bool bad_stage(const char* entry, uint32_t stage) { return out_of_range(entry, stage, kStages); }

// Colour op and alpha op share their bit layout in tevc and teva.
uint32_t with_op(uint32_t word, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg) {
  word = set_bits(word, 18, 1, op & 1);
  // Bias value 3 marks a compare, and the scale field then carries bits 1-2 of the op, so the
  // caller's bias and scale are ignored. Op 13 gives bit 18 = 1, bias 3 and scale (13 >> 1) & 3 =
  // 2.
  if (op > 1) {  // compare operations
    word = set_bits(word, 16, 2, 3);
    word = set_bits(word, 20, 2, (op >> 1) & 3);
  } else {
    word = set_bits(word, 16, 2, bias);
    word = set_bits(word, 20, 2, scale);
  }
  word = set_bits(word, 19, 1, clamp);
  return set_bits(word, 22, 2, outReg);
}

// A colour register pair: first word red and alpha, second blue and green.
void write_color_pair(uint32_t reg, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha, uint32_t width,
                      bool konst) {
  const uint32_t mask = (1u << width) - 1;
  // TEV registers and konstant colours share addresses 0xE0-0xE7; bit 23 alone tells them apart,
  // so both words of the pair must carry it.
  const uint32_t konstBit = uint32_t{konst} << 23;
  write_bp(static_cast<uint8_t>(0xE0 + 2 * reg), (red & mask) | (alpha & mask) << 12 | konstBit);
  write_bp(static_cast<uint8_t>(0xE1 + 2 * reg), (blue & mask) | (green & mask) << 12 | konstBit);
}
}  // namespace

// Presets for the combiner's d + (1 - c) * a + c * b. Mode 0 multiplies texture by the incoming
// colour, 1 blends by texture alpha, 2 blends towards one by texture colour, 3 takes the texture
// alone, and any other mode passes the incoming colour through.
void GXSetTevOp(uint32_t stage, uint32_t mode) {
  if (bad_stage("GXSetTevOp: stage", stage)) return;
  constexpr uint32_t kTexColor = 8, kTexAlphaAsColor = 9, kOne = 12, kZero = 15;
  constexpr uint32_t kTexAlpha = 4, kAlphaZero = 7;
  const uint32_t c = stage == 0 ? 10 : 0;  // rasterised colour, else the previous stage's
  const uint32_t a = stage == 0 ? 5 : 0;
  struct Inputs {
    uint32_t color[4], alpha[4];
  };
  Inputs in{};
  switch (mode) {
    case 0: in = {{kZero, kTexColor, c, kZero}, {kAlphaZero, kTexAlpha, a, kAlphaZero}}; break;
    case 1: in = {{c, kTexColor, kTexAlphaAsColor, kZero}, {kAlphaZero, kAlphaZero, kAlphaZero, a}}; break;
    case 2: in = {{c, kOne, kTexColor, kZero}, {kAlphaZero, kTexAlpha, a, kAlphaZero}}; break;
    case 3: in = {{kZero, kZero, kZero, kTexColor}, {kAlphaZero, kAlphaZero, kAlphaZero, kTexAlpha}}; break;
    default: in = {{kZero, kZero, kZero, c}, {kAlphaZero, kAlphaZero, kAlphaZero, a}}; break;
  }
  GXSetTevColorIn(stage, in.color[0], in.color[1], in.color[2], in.color[3]);
  GXSetTevAlphaIn(stage, in.alpha[0], in.alpha[1], in.alpha[2], in.alpha[3]);
  // Plain add with no bias, scale 1 and clamping, written to register 0, which is where the next
  // stage's input code 0 reads from.
  GXSetTevColorOp(stage, 0, 0, 0, true, 0);
  GXSetTevAlphaOp(stage, 0, 0, 0, true, 0);
}

void GXSetTevColorIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (bad_stage("GXSetTevColorIn: stage", stage)) return;
  uint32_t& word = __gx->tevc[stage];
  // Only the low 16 bits change, so the op fields above them survive. Inputs 15, 8, 10, 15 pack to
  // 0xF8AF, with a in the top nibble.
  word = set_bits(word, 0, 16, (a & 0xF) << 12 | (b & 0xF) << 8 | (c & 0xF) << 4 | (d & 0xF));
  write_bp(word);
}

void GXSetTevAlphaIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (bad_stage("GXSetTevAlphaIn: stage", stage)) return;
  uint32_t& word = __gx->teva[stage];
  // The fields start at bit 4 because bits 0-3 hold the swap selections. Inputs 7, 4, 5, 7 give
  // 0xF2F0 when those are zero.
  word = set_bits(word, 13, 3, a);
  word = set_bits(word, 10, 3, b);
  word = set_bits(word, 7, 3, c);
  word = set_bits(word, 4, 3, d);
  write_bp(word);
}

void GXSetTevColorOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg) {
  if (bad_stage("GXSetTevColorOp: stage", stage)) return;
  __gx->tevc[stage] = with_op(__gx->tevc[stage], op, bias, scale, clamp, outReg);
  write_bp(__gx->tevc[stage]);
}

void GXSetTevAlphaOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg) {
  if (bad_stage("GXSetTevAlphaOp: stage", stage)) return;
  __gx->teva[stage] = with_op(__gx->teva[stage], op, bias, scale, clamp, outReg);
  write_bp(__gx->teva[stage]);
}

void GXSetTevColor(uint32_t reg, GXColor color) {
  if (out_of_range("GXSetTevColor: register", reg, 4)) return;
  write_color_pair(reg, color.r, color.g, color.b, color.a, 8, false);
}

void GXSetTevColorS10(uint32_t reg, GXColorS10 color) {
  if (out_of_range("GXSetTevColorS10: register", reg, 4)) return;
  // Keeps the two's complement bits: -1 becomes 0xFFFF, and the 11-bit mask leaves 0x7FF, still -1
  // in that width. Values outside -1024 to 1023 lose their high bits.
  const auto raw = [](int16_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(v)); };
  write_color_pair(reg, raw(color.r), raw(color.g), raw(color.b), raw(color.a), 11, false);
}

void GXSetTevKColor(uint32_t id, GXColor color) {
  if (out_of_range("GXSetTevKColor: konstant colour", id, 4)) return;
  write_color_pair(id, color.r, color.g, color.b, color.a, 8, true);
}

void GXSetTevKColorSel(uint32_t stage, uint32_t sel) {
  if (bad_stage("GXSetTevKColorSel: stage", stage)) return;
  // Each word serves two stages, colour then alpha: bits 4-13 for the even one, 14-23 for the odd
  // one. Stage 5 uses word 2, with its colour selection at bit 14.
  uint32_t& word = __gx->tevKsel[stage / 2];
  word = set_bits(word, stage % 2 == 0 ? 4 : 14, 5, sel);
  write_bp(word);
}

void GXSetTevKAlphaSel(uint32_t stage, uint32_t sel) {
  if (bad_stage("GXSetTevKAlphaSel: stage", stage)) return;
  uint32_t& word = __gx->tevKsel[stage / 2];
  word = set_bits(word, stage % 2 == 0 ? 9 : 19, 5, sel);
  write_bp(word);
}

void GXSetTevSwapMode(uint32_t stage, uint32_t rasSel, uint32_t texSel) {
  if (bad_stage("GXSetTevSwapMode: stage", stage)) return;
  uint32_t& word = __gx->teva[stage];
  word = set_bits(word, 0, 2, rasSel);
  word = set_bits(word, 2, 2, texSel);
  write_bp(word);
}

void GXSetTevSwapModeTable(uint32_t table, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (out_of_range("GXSetTevSwapModeTable: table", table, 4)) return;
  // A table spans two words, red and green in the first, blue and alpha in the second; table 3
  // takes words 6 and 7. The konstant selections in bits 4-23 stay as they were.
  uint32_t& first = __gx->tevKsel[2 * table];
  first = set_bits(set_bits(first, 0, 2, r), 2, 2, g);
  write_bp(first);
  uint32_t& second = __gx->tevKsel[2 * table + 1];
  second = set_bits(set_bits(second, 0, 2, b), 2, 2, a);
  write_bp(second);
}

void GXSetTevOrder(uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel) {
  if (bad_stage("GXSetTevOrder: stage", stage)) return;
  static constexpr uint32_t c2r[9] = {0, 1, 0, 1, 0, 1, 7, 5, 6};
  __gx->stageTexMap[stage] = map;
  // Bit 0x100 switches the lookup off but keeps the map number: 0x103 encodes map 3 with enable 0.
  // The null map 0xFF becomes map 0, also disabled. The shadow above keeps the raw value.
  uint32_t texMap = map & ~0x100u;
  if (texMap >= 8) texMap = 0;
  if (coord <= 7) {
    __gx->stageTexEnable |= 1u << stage;
  } else {
    __gx->stageTexEnable &= ~(1u << stage);
    coord = 0;
  }
  // Channels 0, 2 and 4 share code 0, and 1, 3 and 5 share code 1. Channel 6, 0xFF and anything
  // past the table give 7.
  const uint32_t channelCode = channel == 0xFF ? 7 : channel < 9 ? c2r[channel] : 7;
  const uint32_t enable = map == 0xFF ? 0 : (map & 0x100) ? 0 : 1;
  uint32_t& word = __gx->tref[stage / 2];
  // Stage 3 lands in word 1 from bit 12: map at 12, coordinate at 15, enable at 18, channel at 19.
  const uint32_t base = stage % 2 == 0 ? 0 : 12;
  word = set_bits(word, base, 3, texMap);
  word = set_bits(word, base + 3, 3, coord);
  word = set_bits(word, base + 6, 1, enable);
  word = set_bits(word, base + 7, 3, channelCode);
  write_bp(word);
  // The pairing of coordinates with maps may have changed, so the coordinate scales must be worked
  // out again.
  __gx->dirtyState |= dirty::TexCoordScales;
}

void GXSetNumTevStages(uint8_t stages) {
  // The field holds the stage count less one; no stages at all is kept as one.
  __gx->genMode = set_bits(__gx->genMode, 10, 4, stages == 0 ? 0u : stages - 1u);
  __gx->dirtyState |= dirty::GenMode;
}

void GXSetAlphaCompare(uint32_t comp0, uint8_t ref0, uint32_t op, uint32_t comp1, uint8_t ref1) {
  // Two comparisons of 7 with zero references and op 0 give 0x3F0000.
  write_bp(0xF3, uint32_t{ref0} | uint32_t{ref1} << 8 | (comp0 & 7) << 16 | (comp1 & 7) << 19 | (op & 3) << 22);
}

void GXSetZTexture(uint32_t op, GXTexFmt format, uint32_t bias) {
  constexpr GXTexFmt kZ8 = 0x11, kZ16 = 0x13;
  // Any format other than these two falls to code 2.
  const uint32_t code = format == kZ8 ? 0 : format == kZ16 ? 1 : 2;
  write_bp(0xF4, bias & 0xFFFFFF);
  write_bp(0xF5, code | (op & 3) << 2);
}
