// The TEV combiners over a corpus of stage configurations, one small quad per case in one frame, against the
// console's integer arithmetic computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "gx_draw_support.h"

namespace tessera {
namespace {
using testing::CellGrid;
using testing::EndFrameCapturedImage;
using testing::ExpectCells;
using testing::GxDrawTest;
using testing::Rgb;
using testing::TevRegular;

using Rgba = std::array<int, 4>;

// Previous and registers 0-2 (register 2 beyond 8 bits, so A, B and C wrap and D stays signed), the four
// konstant colours and the vertex colour.
constexpr Rgba kRegisters[4] = {{12, 140, 230, 90}, {200, 30, 90, 160}, {10, 250, 128, 40}, {300, -1, 77, 600}};
constexpr Rgba kKonst[4] = {{64, 191, 255, 17}, {5, 99, 180, 240}, {128, 0, 33, 70}, {222, 111, 55, 199}};
constexpr Rgba kRaster{40, 80, 120, 200};

struct TevCase {
  bool alpha;  // the case sets the alpha combiner; its result is shown as grey by a second stage
  uint32_t a, b, c, d, op, bias, scale, konstSel;
};

int Konst(uint32_t sel, int channel) {
  if (sel == 0) return 255;
  if (sel <= 7) return static_cast<int>(std::lround((8.0 - sel) * 255.0 / 8.0));
  if (sel >= 12 && sel <= 15) return kKonst[sel - 12][channel];
  return kKonst[sel & 3][(sel - 16) / 4];
}

// A colour input, per channel.
int ColorArg(uint32_t arg, uint32_t konstSel, int channel) {
  switch (arg) {
    case 0: case 2: case 4: case 6: return kRegisters[arg / 2][channel];
    case 1: case 3: case 5: case 7: return kRegisters[arg / 2][3];
    case 10: return kRaster[channel];
    case 11: return kRaster[3];
    case 12: return 255;
    case 13: return 128;
    case 14: return Konst(konstSel, channel);
    default: return 0;  // texture colour and alpha without texgens, zero
  }
}

int AlphaArg(uint32_t arg, uint32_t konstSel) {
  switch (arg) {
    case 0: case 1: case 2: case 3: return kRegisters[arg][3];
    case 5: return kRaster[3];
    case 6: return Konst(konstSel, 3);
    default: return 0;
  }
}

int Wrap(int value) { return value & 0xFF; }

// The compared value of a comparison op over wrapped inputs a and b: red, green-red, blue-green-red, or the
// channel itself for ops 14 and 15.
bool Compare(uint32_t op, const Rgba& a, const Rgba& b, int channel) {
  const auto packed = [&](const Rgba& x) {
    switch ((op - 8) / 2) {
      case 0: return x[0];
      case 1: return x[0] | x[1] << 8;
      case 2: return x[0] | x[1] << 8 | x[2] << 16;
      default: return x[channel];
    }
  };
  return op % 2 == 0 ? packed(a) > packed(b) : packed(a) == packed(b);
}

int Combine(const TevCase& c, const Rgba& a, const Rgba& b, const Rgba& cc, const Rgba& d, int channel) {
  if (c.op >= 8) return std::clamp(d[channel] + (Compare(c.op, a, b, channel) ? cc[channel] : 0), 0, 255);
  const int bias = c.bias == 1 ? 128 : c.bias == 2 ? -128 : 0;
  return TevRegular(a[channel], b[channel], cc[channel], d[channel], bias, static_cast<int>(c.scale), c.op == 1,
                    true);
}

Rgb Reference(const TevCase& c) {
  Rgba a{}, b{}, cc{}, d{};
  for (int ch = 0; ch < 3; ++ch) {
    a[ch] = Wrap(ColorArg(c.a, c.konstSel, ch));
    b[ch] = Wrap(ColorArg(c.b, c.konstSel, ch));
    cc[ch] = Wrap(ColorArg(c.c, c.konstSel, ch));
    d[ch] = ColorArg(c.d, c.konstSel, ch);
  }
  if (!c.alpha) return {Combine(c, a, b, cc, d, 0), Combine(c, a, b, cc, d, 1), Combine(c, a, b, cc, d, 2)};
  // Alpha ops 8-13 compare the colour inputs of the stage, here the defaults previous colour and register 0.
  Rgba ca{}, cb{};
  for (int ch = 0; ch < 3; ++ch) {
    ca[ch] = Wrap(kRegisters[0][ch]);
    cb[ch] = Wrap(kRegisters[1][ch]);
  }
  const Rgba aa{0, 0, 0, Wrap(AlphaArg(c.a, c.konstSel))}, ab{0, 0, 0, Wrap(AlphaArg(c.b, c.konstSel))};
  const Rgba ac{0, 0, 0, Wrap(AlphaArg(c.c, c.konstSel))}, ad{0, 0, 0, AlphaArg(c.d, c.konstSel)};
  int value = 0;
  if (c.op >= 8 && c.op <= 13) {
    value = std::clamp(ad[3] + (Compare(c.op, ca, cb, 3) ? ac[3] : 0), 0, 255);
  } else {
    value = Combine(c, aa, ab, ac, ad, 3);
  }
  return {value, value, value};
}

std::vector<TevCase> Corpus() {
  std::vector<TevCase> cases;
  // Add and subtract with every bias and scale; the inputs turn through all sixteen colour or eight alpha inputs.
  for (const bool alpha : {false, true}) {
    const uint32_t inputs = alpha ? 8 : 16;
    uint32_t i = 0;
    for (uint32_t op = 0; op < 2; ++op) {
      for (uint32_t bias = 0; bias < 3; ++bias) {
        for (uint32_t scale = 0; scale < 4; ++scale, ++i) {
          cases.push_back({alpha, i % inputs, (i + 5) % inputs, (i + 3) % inputs, (i + 7) % inputs, op, bias, scale,
                           alpha ? 28 + i % 4 : 12 + i % 4});
        }
      }
    }
    // The comparisons, each with a few input sets.
    for (uint32_t op = 8; op < 16; ++op) {
      for (uint32_t k = 0; k < 4; ++k, ++i) {
        cases.push_back({alpha, i % inputs, (i + 1 + k) % inputs, (i + 9) % inputs, (i + 2 * k) % inputs, op, 0, 0,
                         16 + i % 16});
      }
    }
    // Every konstant selector, read as D.
    for (uint32_t sel = 0; sel < 32; ++sel) {
      if (sel >= 8 && sel < (alpha ? 16u : 12u)) continue;
      cases.push_back({alpha, alpha ? 7u : 15u, alpha ? 7u : 15u, alpha ? 7u : 15u, alpha ? 6u : 14u, 0, 0, 0, sel});
    }
  }
  return cases;
}

void SetRegister(uint32_t id, const Rgba& value) {
  GXSetTevColorS10(id, GXColorS10{static_cast<int16_t>(value[0]), static_cast<int16_t>(value[1]),
                                  static_cast<int16_t>(value[2]), static_cast<int16_t>(value[3])});
}

TEST_F(GxDrawTest, TevCorpusMatchesTheIntegerCombiner) {
  for (uint32_t r = 0; r < 4; ++r) SetRegister(r, kRegisters[r]);
  for (uint32_t k = 0; k < 4; ++k) {
    GXSetTevKColor(k, GXColor{static_cast<uint8_t>(kKonst[k][0]), static_cast<uint8_t>(kKonst[k][1]),
                              static_cast<uint8_t>(kKonst[k][2]), static_cast<uint8_t>(kKonst[k][3])});
  }
  // The second stage shows the alpha of the previous register as grey.
  GXSetTevOrder(1, 0xFF, 0xFF, 0xFF);
  GXSetTevColorIn(1, 15, 15, 15, 1);
  GXSetTevColorOp(1, 0, 0, 0, true, 0);
  GXSetTevAlphaIn(1, 7, 7, 7, 0);
  GXSetTevAlphaOp(1, 0, 0, 0, true, 0);
  const std::vector<TevCase> cases = Corpus();
  std::vector<Rgb> want;
  for (size_t i = 0; i < cases.size(); ++i) {
    const TevCase& c = cases[i];
    GXSetNumTevStages(c.alpha ? 2 : 1);
    // The other combiner's selector stays defined (a draw with an undefined one is dropped).
    GXSetTevKColorSel(0, c.alpha ? 0 : c.konstSel);
    GXSetTevKAlphaSel(0, c.alpha ? c.konstSel : 0);
    if (c.alpha) {
      GXSetTevColorIn(0, 0, 2, 15, 15);  // colour inputs A = previous, B = register 0 for the comparisons
      GXSetTevColorOp(0, 0, 0, 0, true, 3);
      GXSetTevAlphaIn(0, c.a, c.b, c.c, c.d);
      GXSetTevAlphaOp(0, c.op, c.bias, c.scale, true, 0);
    } else {
      GXSetTevColorIn(0, c.a, c.b, c.c, c.d);
      GXSetTevColorOp(0, c.op, c.bias, c.scale, true, 0);
      GXSetTevAlphaIn(0, 7, 7, 7, 0);
      GXSetTevAlphaOp(0, 0, 0, 0, false, 0);
    }
    CellGrid::Draw(i, static_cast<uint8_t>(kRaster[0]), static_cast<uint8_t>(kRaster[1]),
                   static_cast<uint8_t>(kRaster[2]), static_cast<uint8_t>(kRaster[3]));
    want.push_back(Reference(c));
  }
  ExpectCells(EndFrameCapturedImage(), want);
}
}  // namespace
}  // namespace tessera
