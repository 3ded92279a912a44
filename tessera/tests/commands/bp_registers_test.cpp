/*
 * Feeds 32-bit BP words to handle_bp and checks the fields it decodes into the global g_gxState. A
 * word carries the register number in its top byte and a 24-bit value below it, and the cases
 * build that value field by field with shifts. Loads build on each other, so their order inside a
 * case matters: a write mask, a TLUT source word or a fog shift changes what another word yields.
 * The last case goes through GXApplyBPReg and drain instead of calling handle_bp directly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "gx_state_marks.h"
#include "tessera/commands/gx_register_decode.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/render_pass.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gx::fifo {
namespace {
// Each case starts from the default state and leaves it, with the pass's cached scissor and viewport and the
// frame-buffer size put back, so that a later draw does not meet a scissor or box offset set here.
class BpRegistersTest : public ::testing::Test {
 protected:
  void SetUp() override { g_gxState = GXState{}; }
  void TearDown() override {
    g_gxState = GXState{};
    gfx::g_cachedScissor = savedScissor_;
    gfx::g_cachedViewport = savedViewport_;
    webgpu::g_frameBuffer.size = savedSize_;
  }
  // Initialised when the fixture is constructed, which GoogleTest does anew for each case before
  // SetUp, so these hold the values from before the case.
  const gfx::ClipRect savedScissor_ = gfx::g_cachedScissor;
  const webgpu::Viewport savedViewport_ = gfx::g_cachedViewport;
  const WGPUExtent3D savedSize_ = webgpu::g_frameBuffer.size;
  static int mark_of(uint32_t word) {
    return tessera::testing::mark_of([&] { handle_bp(word); });
  }
};

// The mask 0x00000F lets only the low four bits of the next load through: 0x0ABCDE with 0x000005
// becomes 0x0ABCD5. That load also puts the mask back to 0xFFFFFF, so the following zero clears
// the whole value.
TEST_F(BpRegistersTest, WriteMaskAppliesToOneLoadOnly) {
  handle_bp(0x410ABCDE);
  handle_bp(0xFE00000F);
  handle_bp(0x41000005);
  EXPECT_EQ(g_gxState.bpRegisters[0x41], 0x410ABCD5u);
  EXPECT_EQ(g_gxState.bpRegisters[0xFE], 0xFFFFFFu);
  handle_bp(0x41000000);
  EXPECT_EQ(g_gxState.bpRegisters[0x41], 0x41000000u);
}

TEST_F(BpRegistersTest, MarksByRegister) {
  struct Case {
    uint32_t word;
    int mark;
  };
  const Case cases[] = {
      {0x00000010, 2},  // generation mode
      {0x0600ABCD, 1},  // indirect matrix
      {0x0F000003, 1},  // indirect mask
      {0x10000001, 2},  // indirect TEV setup
      {0x22000101, 1},  // line and point size
      {0x28000041, 2},  // TEV order
      {0x30000010, 1},  // texture coordinate scale
      {0x40000017, 2},  // depth mode
      {0x44000001, 0},  // field mask
      {0x4F0000FF, 1},  // clear colour
      {0x58000001, 0},
      {0x88000000, 1},  // first image 0 of map 0
      {0x8C000001, 0},  // image 1: shadow only
      {0xC0000001, 2},  // TEV colour environment
      {0xE0000001, 1},  // TEV register
      {0xE8000400, 2},  // fog range
      {0xF2123456, 1},  // fog colour
      {0xF4000001, 2},  // Z texture bias
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mark_of(c.word), c.mark) << std::hex << c.word;
    // The same word again must leave no mark, which also shows that the first load was remembered,
    // even for a row whose value is zero.
    EXPECT_EQ(mark_of(c.word), 0) << "repeat " << std::hex << c.word;
  }
}

// The texgen count sits at bit 0, the channel count at bit 4, the TEV stage count less one at bit
// 10, the cull field at bit 14 and the indirect stage count at bit 16. Cull fields 1 and 2 are
// exchanged on the way to cullMode; 0 and 3 pass unchanged.
TEST_F(BpRegistersTest, GenModeCountsAndCullSwap) {
  const uint32_t cullField[4] = {0, 1, 2, 3};
  const uint32_t cullMode[4] = {0, 2, 1, 3};
  for (int i = 0; i < 4; ++i) {
    handle_bp(3 | 2u << 4 | 5u << 10 | cullField[i] << 14 | 2u << 16);
    EXPECT_EQ(g_gxState.cullMode, cullMode[i]);
  }
  EXPECT_EQ(g_gxState.numTexGens, 3);
  EXPECT_EQ(g_gxState.numChans, 2);
  // The field holds 5, one less than the number of stages.
  EXPECT_EQ(g_gxState.numTevStages, 6);
  EXPECT_EQ(g_gxState.numIndStages, 2);
}

TEST_F(BpRegistersTest, TevEnvironmentsAndOrders) {
  // Stage 1 colour: d 1, c 2, b 3, a 4, compare (bias 3) with scale 2 and subtract, clamp, output register 2.
  handle_bp(0xC2u << 24 | 1 | 2u << 4 | 3u << 8 | 4u << 12 | 3u << 16 | 1u << 18 | 1u << 19 | 2u << 20 | 2u << 22);
  const TevStage& one = g_gxState.tevStages[1];
  EXPECT_EQ(one.colorD, 1u);
  EXPECT_EQ(one.colorA, 4u);
  // A bias field of 3 selects a compare, whose operation is 8 plus the scale field shifted left by
  // one plus the subtract bit: 8 + 4 + 1 = 13. Bias and scale then read back as 0, since their
  // bits went into the operation.
  EXPECT_EQ(one.colorOp, 13u);
  EXPECT_EQ(one.colorBias, 0u);
  EXPECT_EQ(one.colorScale, 0u);
  EXPECT_EQ(one.colorClamp, 1);
  EXPECT_EQ(one.colorOutReg, 2u);
  // Stage 1 alpha: ras swap 2, tex swap 1, d 5, a 6, subtract with bias 1 and scale 3, no clamp, output 3.
  handle_bp(0xC3u << 24 | 2 | 1u << 2 | 5u << 4 | 6u << 13 | 1u << 16 | 1u << 18 | 3u << 20 | 3u << 22);
  EXPECT_EQ(one.rasSwap, 2u);
  EXPECT_EQ(one.texSwap, 1u);
  EXPECT_EQ(one.alphaD, 5u);
  EXPECT_EQ(one.alphaA, 6u);
  // With a bias other than 3 the subtract bit alone is the operation, and bias and scale keep
  // their fields.
  EXPECT_EQ(one.alphaOp, 1u);
  EXPECT_EQ(one.alphaBias, 1u);
  EXPECT_EQ(one.alphaScale, 3u);
  EXPECT_EQ(one.alphaClamp, 0);
  EXPECT_EQ(one.alphaOutReg, 3u);

  // Stages 2 and 3: even disabled (map 1, coord 2, channel 1), odd map 5, coord 3, channel 5 enabled.
  handle_bp(0x29u << 24 | 1 | 2u << 3 | 1u << 7 | 5u << 12 | 3u << 15 | 1u << 18 | 5u << 19);
  // The enable bit of the even stage, bit 6, is clear, so the map becomes 0xFF although its field
  // holds 1. The coordinate is still decoded.
  EXPECT_EQ(g_gxState.tevStages[2].texMap, 0xFFu);
  EXPECT_EQ(g_gxState.tevStages[2].texCoord, 2u);
  // Channel fields are translated, not copied: 1 becomes 5 here and 5 becomes 7 for stage 3.
  EXPECT_EQ(g_gxState.tevStages[2].channel, 5u);
  EXPECT_EQ(g_gxState.tevStages[3].texMap, 5u);
  EXPECT_EQ(g_gxState.tevStages[3].texCoord, 3u);
  EXPECT_EQ(g_gxState.tevStages[3].channel, 7u);
}

TEST_F(BpRegistersTest, TevColourRegistersAndKonstants) {
  handle_bp(0xE00007FF);
  // The field is a signed 11-bit number, so 0x7FF is -1.
  EXPECT_EQ(g_gxState.tevRegisters[0].x, -1.0f / 255.0f);
  EXPECT_EQ(g_gxState.tevRegisters[0].w, 0.0f);
  // Bit 23 sends the load to the konstant instead of the TEV register. Only the low eight bits
  // count there, so the same 0x7FF gives 255/255.
  handle_bp(0xE08007FF);
  EXPECT_EQ(g_gxState.konstColors[0].x, 1.0f);
  EXPECT_EQ(g_gxState.konstColors[0].w, 0.0f);
  handle_bp(0xE3880040);  // konstant 1: blue 0x40, green 0x80
  EXPECT_EQ(g_gxState.konstColors[1].z, 0x40 / 255.0f);
  EXPECT_EQ(g_gxState.konstColors[1].y, 0x80 / 255.0f);
}

// One word holds two unrelated things: entries 2 and 3 of a swap table in its low four bits, then
// four 5-bit konstant selections for stages 2 and 3 at bits 4, 9, 14 and 19.
TEST_F(BpRegistersTest, KonstSelectionsAndSwapTables) {
  handle_bp(0xF7u << 24 | 2 | 1u << 2 | 12u << 4 | 16u << 9 | 31u << 14 | 28u << 19);
  EXPECT_EQ(g_gxState.tevSwapTables[0][2], 2u);
  EXPECT_EQ(g_gxState.tevSwapTables[0][3], 1u);
  EXPECT_EQ(g_gxState.tevSwapTables[0][0], 0u);
  EXPECT_EQ(g_gxState.tevStages[2].kcSel, 12u);
  EXPECT_EQ(g_gxState.tevStages[2].kaSel, 16u);
  EXPECT_EQ(g_gxState.tevStages[3].kcSel, 31u);
  EXPECT_EQ(g_gxState.tevStages[3].kaSel, 28u);
}

// The mantissa bits are the top of a float: 0x3F800 shifted left by 12 is 0x3F800000, or 1.0. A is
// scaled by two to the shift and B by two to the shift less one, so shift 2 gives factors of 4 and
// 2.
TEST_F(BpRegistersTest, FogParametersFollowTheShift) {
  handle_bp(0xEE03F800);  // A mantissa bits of 1.0
  handle_bp(0xEF800000);  // B magnitude 2^23
  EXPECT_EQ(g_gxState.fogA, 1.0f);
  EXPECT_EQ(g_gxState.fogB, 8388608.0f * std::bit_cast<float>(0x33FFFFC4u) * 0.5f);
  // Loading the shift alone must recompute A and B from the words loaded earlier.
  handle_bp(0xF0000002);
  EXPECT_EQ(g_gxState.fogA, 4.0f);
  EXPECT_EQ(g_gxState.fogB, 8388608.0f * std::bit_cast<float>(0x33FFFFC4u) * 2.0f);
  EXPECT_EQ(g_gxState.fogBShift, 2u);
  handle_bp(0xF1u << 24 | 0x3F800 | 1u << 20 | 5u << 21);
  EXPECT_EQ(g_gxState.fogC, 1.0f);
  // The type field 5 and the projection bit 20 combine as 5 + 8 = 13.
  EXPECT_EQ(g_gxState.fogType, 13u);
  handle_bp(0xF2FF8000);
  EXPECT_EQ(g_gxState.fogColor.x, 1.0f);
  EXPECT_EQ(g_gxState.fogColor.y, 128.0f / 255.0f);
  EXPECT_EQ(g_gxState.fogColor.w, 1.0f);
}

// The raw word is kept whole, but width and format set beforehand are wiped: the width becomes 0,
// not the 64 that the field 63 would give.
TEST_F(BpRegistersTest, TextureMapImageZeroResetsTheObjectSize) {
  GXTexObj_& map = g_gxState.texMaps[5];
  map.width = 64;
  map.format = 1;
  handle_bp(0xA9000000 | 63 | 31u << 10);
  EXPECT_EQ(map.image0, 0xA9000000u | 63 | 31u << 10);
  EXPECT_EQ(map.width, 0u);
  EXPECT_EQ(map.format, 0xFFFFFFFFu);
  handle_bp(0x81000005);
  EXPECT_EQ(g_gxState.texMaps[1].mode0, 0x81000005u);
}

// Register 0x64 only parks the source word; the 0x65 load then hands it to the slot in its low
// bits. The count field 15 means 16 entries.
TEST_F(BpRegistersTest, TlutLoadTakesTheSourceWord) {
  handle_bp(0x64001234);
  handle_bp(0x65000000 | 3 | 15u << 10);
  EXPECT_EQ(g_gxState.tluts[3].loadWord, 0x64001234u);
  EXPECT_EQ(g_gxState.tluts[3].entries, 16);
  handle_bp(0x65000000 | 30);  // no slot 30
}

// Corners are stored with 342 added, y in the low bits and x at bit 12, and the second corner is
// inclusive: 109 - 10 + 1 = 100 wide and 69 - 20 + 1 = 50 high.
TEST_F(BpRegistersTest, ScissorCornersAndBoxOffset) {
  // A render target of the logical size, so that the render scissor is the logical one.
  webgpu::g_frameBuffer.size = {640, 528, 1};
  handle_bp(0x20u << 24 | (342 + 20) | (342 + 10) << 12);
  handle_bp(0x21u << 24 | (342 + 69) | (342 + 109) << 12);
  const gfx::ClipRect& scissor = g_gxState.logicalScissor;
  EXPECT_EQ(scissor.x, 10);
  EXPECT_EQ(scissor.y, 20);
  EXPECT_EQ(scissor.width, 100);
  EXPECT_EQ(scissor.height, 50);
  EXPECT_EQ(g_gxState.renderScissor.width, 100);
  handle_bp(0x59u << 24 | 171 | 172u << 10);
  // Box offsets are stored halved with the same bias: 171 * 2 - 342 = 0 and 172 * 2 - 342 = 2.
  EXPECT_EQ(g_gxState.scissorBoxOffset[0], 0);
  EXPECT_EQ(g_gxState.scissorBoxOffset[1], 2);
}

TEST_F(BpRegistersTest, CopyRegisters) {
  handle_bp(0x4E000000);  // zero vertical scale field: no division, the scale stays
  EXPECT_EQ(g_gxState.copyYScale, 1.0f);
  // The scale is 256 divided by the field: 256 / 0x80 = 2.
  handle_bp(0x4E000080);
  EXPECT_EQ(g_gxState.copyYScale, 2.0f);
  // The filter counts as off only when the seven 6-bit weights across both registers are 0, 0, 21,
  // 22, 21, 0, 0; changing one of them to 20 turns it on.
  handle_bp(0x53000000 | 21u << 12 | 22u << 18);
  handle_bp(0x54000000 | 21);
  EXPECT_EQ(g_gxState.copyVerticalFilterEnabled, 0);
  handle_bp(0x54000000 | 20);
  EXPECT_EQ(g_gxState.copyVerticalFilterEnabled, 1);
  // A pattern with 6 in all 24 nibbles means no anti-aliasing. Each register holds six nibbles, so
  // the lowest one of register 2 is entry 6.
  for (uint32_t r = 1; r <= 4; ++r) handle_bp(r << 24 | 0x666666);
  EXPECT_EQ(g_gxState.copyAntiAlias, 0);
  handle_bp(0x02666667);
  EXPECT_EQ(g_gxState.copyAntiAlias, 1);
  EXPECT_EQ(g_gxState.copySamplePattern[6], 7);
  handle_bp(0x4A000000 | 639 | 479u << 10);
  EXPECT_EQ(g_gxState.dispCopySrc[2], 640u);
  EXPECT_EQ(g_gxState.dispCopySrc[3], 480u);
  handle_bp(0x4D000000 | 40);  // GXSetDispCopyDst(640, ...) writes 640 >> 4
  EXPECT_EQ(g_gxState.dispCopyDstWidth, 640);
}

TEST_F(BpRegistersTest, BlendAlphaCompareAndPixelEngine) {
  handle_bp(0x41000000 | 1 | 1u << 3 | 5u << 5 | 4u << 8 | 7u << 12);
  EXPECT_EQ(g_gxState.blendMode, 1u);
  EXPECT_TRUE(g_gxState.colorUpdate);
  EXPECT_FALSE(g_gxState.alphaUpdate);
  EXPECT_EQ(g_gxState.blendDstFactor, 5u);
  EXPECT_EQ(g_gxState.blendSrcFactor, 4u);
  EXPECT_EQ(g_gxState.blendLogicOp, 7u);
  handle_bp(0x41000000 | 1 | 1u << 11);
  // The subtract bit 11 takes precedence over the blend enable bit, which is set as well.
  EXPECT_EQ(g_gxState.blendMode, 3u);
  handle_bp(0xF3000000 | 0x80 | 0x40u << 8 | 4u << 16 | 1u << 19 | 2u << 22);
  EXPECT_EQ(g_gxState.alphaCompare.ref0, 0x80u);
  EXPECT_EQ(g_gxState.alphaCompare.ref1, 0x40u);
  EXPECT_EQ(g_gxState.alphaCompare.comp0, 4u);
  EXPECT_EQ(g_gxState.alphaCompare.comp1, 1u);
  EXPECT_EQ(g_gxState.alphaCompare.op, 2u);
  handle_bp(0x42000000 | 0x100 | 0x7F);
  EXPECT_EQ(g_gxState.dstAlpha, 0x7Fu);
  handle_bp(0x43000000 | 1 | 2u << 3 | 1u << 6);
  EXPECT_EQ(g_gxState.pixelFormat, 1u);
  EXPECT_EQ(g_gxState.depthFormat, 2u);
  EXPECT_TRUE(g_gxState.zCompareBeforeTex);
}

// Elements are signed 11-bit numbers over 1024: 0x400 is -1024 and 0x200 is 512. Each column adds
// two scale bits, so 3 from column 0 and 1 shifted left by 4 from column 2 make 0x13, and the
// exponent is 19 - 17 = 2.
TEST_F(BpRegistersTest, IndirectMatrixScalePieces) {
  handle_bp(0x06000000 | 0x400 | 0x200u << 11 | 3u << 22);  // column 0: -1.0, 0.5, scale bits 3
  handle_bp(0x08000000 | 1u << 22);                        // column 2: scale bit 1
  const IndMatrixState& matrix = g_gxState.indMatrices[0];
  EXPECT_EQ(matrix.columns[0][0], -1.0f);
  EXPECT_EQ(matrix.columns[0][1], 0.5f);
  EXPECT_EQ(matrix.scaleBits, 0x13);
  EXPECT_EQ(matrix.scaleExponent, 0x13 - 17);
}

// The top byte 0xFF of the value must not reach the register number. The state is checked only
// after drain has processed the queued load.
TEST_F(BpRegistersTest, ApplyBpRegMasksTheValue) {
  GXApplyBPReg(0x58, 0xFF123456);
  drain();
  EXPECT_EQ(g_gxState.bp58Value, 0x123456u);
  EXPECT_EQ(g_gxState.bpRegisters[0x58], 0x58123456u);
}
}  // namespace
}  // namespace tessera::gx::fifo
