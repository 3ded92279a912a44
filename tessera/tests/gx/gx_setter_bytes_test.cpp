/*
 * Runs GX setters one at a time and compares the exact bytes each leaves in the FIFO with words
 * assembled by hand. A table pairs a call with its expected stream, and a single test walks it.
 * Each case starts from GXInit and an emptied FIFO, so a setter that merges fields into shadowed
 * registers finds known old bits there.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

#include "gx_bytes.h"
#include "tessera/gx/gx_indirect.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_lighting.h"
#include "tessera/gx/gx_pixel.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_transform.h"

namespace tessera::gx {
namespace {
using testing::Bp;
using testing::Bytes;
using testing::Concat;
using testing::FifoBytes;
using testing::Xf;

uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

struct BytesCase {
  std::string name;
  std::function<void()> call;
  std::function<Bytes()> expected;
};

// Expected words worked out from the register layouts, after GXInit's preset words.
const std::vector<BytesCase>& Cases() {
  static const std::vector<BytesCase> cases = {
      {"konstant colour sets bit 23", [] { GXSetTevKColor(2, GXColor{0x10, 0x20, 0x30, 0x40}); },
       [] { return Concat({Bp(0xE4000000 | 1u << 23 | 0x40 << 12 | 0x10), Bp(0xE5000000 | 1u << 23 | 0x20 << 12 | 0x30)}); }},
      {"S10 colour keeps 11 bits", [] { GXSetTevColorS10(1, GXColorS10{-1, 5, 1023, -1024}); },
       [] { return Concat({Bp(0xE2000000 | 0x400 << 12 | 0x7FF), Bp(0xE3000000 | 5 << 12 | 1023)}); }},
      {"indirect matrix columns and scale pieces",
       [] {
         const float m[2][3] = {{0.5f, -0.5f, 0}, {0.25f, 0, 1.0f}};
         GXSetIndTexMtx(2, m, 3);  // k = 1, s = 20 = 0b10100
       },
       [] {
         // Elements are scaled by 1024 into 11 bits: 0.5 gives 512 and -0.5 gives -512, kept as
         // 0x600. Each register takes one column, second row from bit 11, and a piece of s from
         // bit 22: 20 splits into 0, 1 and 1, lowest bits first.
         return Concat({Bp(0x09000000 | 512 | 256 << 11 | 0u << 22), Bp(0x0A000000 | 0x600 | 0 << 11 | 1u << 22),
                        Bp(0x0B000000 | 0 | 1024u << 11 | 1u << 22)});
       }},
      {"bump ST uses three stages", [] { GXSetTevIndBumpST(4, 1, 2); },
       [] {
         // Matrix 2 becomes 6 in the first stage and 10 in the second. Bit 20 adds the preceding
         // stage's result, so the first stage goes without it.
         return Concat({Bp(0x14000000 | 1 | 7 << 4 | 6 << 9 | 6 << 13 | 6 << 16),
                        Bp(0x15000000 | 1 | 7 << 4 | 10 << 9 | 6 << 13 | 6 << 16 | 1 << 20),
                        Bp(0x16000000 | 1 | 1 << 20)});
       }},
      {"channel 4 sends colour and alpha control", [] { GXSetChanCtrl(4, true, 1, 0, 0x81, 2, 1); },
       [] {
         // The light mask is split: mask bit 0 lands on bit 2, while mask bit 7 moves up by 7 to
         // bit 14.
         const uint32_t word = 0 | 1 << 1 | 1 << 2 | 1 << 6 | 2 << 7 | 0x80 << 7 | 1 << 9 | 1 << 10;
         return Concat({Xf(0x100E, {word}), Xf(0x1010, {word})});
       }},
      {"perspective projection", [] {
         // The 9s mark elements that must not be sent; perspective takes its offsets from the
         // third column.
         const float m[4][4] = {{2, 0, 0.5f, 9}, {0, 3, 0.25f, 9}, {0, 0, -1, -0.5f}, {0, 0, -1, 0}};
         GXSetProjection(m, 0);
       },
       [] { return Xf(0x1020, {F(2), F(0.5f), F(3), F(0.25f), F(-1), F(-0.5f), 0}); }},
      {"normal matrix slot 1", [] {
         // The fourth column is dropped, and id 3 addresses 0x400 + 3 * 3 = 0x409.
         const float m[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
         GXLoadNrmMtxImm(m, 3);
       },
       [] { return Xf(0x409, {F(1), F(2), F(3), F(5), F(6), F(7), F(9), F(10), F(11)}); }},
      {"z scale and offset", [] { GXSetZScaleOffset(0.5f, 0.25f); },
       [] { return Concat({Xf(0x101C, {F(0.25f * 16777215.0f)}), Xf(0x101F, {F(0.5f * 16777215.0f + 1.0f)})}); }},
      {"alpha compare", [] { GXSetAlphaCompare(4, 0x80, 1, 2, 0x10); },
       [] { return Bp(0xF3000000 | 0x80 | 0x10 << 8 | 4 << 16 | 2 << 19 | 1 << 22); }},
      {"fog range adjustment", [] {
         const uint16_t table[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFF};
         GXSetFogRangeAdj(true, 320, table);
       },
       [] {
         // The centre goes last: 320 + 342 = 662, plus 1024 for the enable bit.
         return Concat({Bp(0xE9000000 | 1 | 2 << 12), Bp(0xEA000000 | 3 | 4 << 12), Bp(0xEB000000 | 5 | 6 << 12),
                        Bp(0xEC000000 | 7 | 8 << 12), Bp(0xED000000 | 9 | 0xFFF << 12),
                        Bp(0xE8000000 | (((320 + 342) & 0x1FBFF) + 1024))});
       }},
      {"blend subtract", [] { GXSetBlendMode(3, 4, 5, 0); },
       [] { return Bp(0x41000000 | 1 | 1 << 11 | 5 << 5 | 4 << 8 | (1 << 2 | 1 << 3 | 1 << 4)); }},
  };
  return cases;
}

TEST(GxSetterBytes, MatchTheRegisterLayouts) {
  for (const BytesCase& c : Cases()) {
    GXInit(nullptr, 0);
    fifo::clear_buffer();
    c.call();
    EXPECT_EQ(FifoBytes(), c.expected()) << c.name;
  }
  // The FIFO and the decoded state are global, so later tests in this process would inherit the
  // last case.
  fifo::init();
  g_gxState = GXState();
}
}  // namespace
}  // namespace tessera::gx
