/*
 * Checks GX setters through three views: the bytes they put in the FIFO, the fields they change in
 * the shadow block `__gx`, and the values the getters read back. Some setters write to the FIFO at
 * once, while others only update the shadow and raise a dirty bit for a later flush, so a test
 * looks at whichever side the setter uses. The fixture runs GXInit first because many expectations
 * include bits that it left in the shadow.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gx_bytes.h"
#include "log_capture.h"
#include "tessera/gx/gx_indirect.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_lighting.h"
#include "tessera/gx/gx_pixel.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_texgen.h"
#include "tessera/gx/gx_transform.h"
#include "tessera/gx/gx_vertex_desc.h"

namespace tessera::gx {
namespace {
using testing::Bp;
using testing::Bytes;
using testing::Concat;
using testing::Cp;
using testing::FifoBytes;
using testing::Xf;

// The shadow block as GXInit leaves it, with the FIFO emptied.
class GxSetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXInit(nullptr, 0);
    fifo::clear_buffer();
  }
  void TearDown() override { fifo::init(); }
};

// Corners are stored inclusive and offset by 342: the right edge is 342 + 640 - 1 = 981 and the
// bottom 342 + 480 - 1 = 821. The getter has to undo both steps to return the original origin and
// size.
TEST_F(GxSetterTest, ScissorCornersCarryTheEfbOrigin) {
  GXSetScissor(0, 0, 640, 480);
  EXPECT_EQ(FifoBytes(), Concat({Bp(0x20000000 | 342 << 12 | 342), Bp(0x21000000 | 981 << 12 | 821)}));
  GXSetScissor(10, 20, 300, 200);
  uint32_t left, top, width, height;
  GXGetScissor(&left, &top, &width, &height);
  EXPECT_EQ((std::array{left, top, width, height}), (std::array{10u, 20u, 300u, 200u}));
}

TEST_F(GxSetterTest, TexCoordGenWordsAndTheMatrixIndexRegister) {
  GXSetTexCoordGen2(5, 1, 9, 30, false, 125);
  // Coordinates 4 to 7 share this register, six bits each, so coordinate 5 sits at bit 6 and the
  // others keep the identity index 60 from GXInit. CP and XF each hold a copy and must receive the
  // same value. The post matrix is sent relative to 64: 125 - 64 = 61.
  const uint32_t matIdxB = 60 | 30 << 6 | 60 << 12 | 60 << 18;
  EXPECT_EQ(FifoBytes(), Concat({Xf(0x1045, {0x500}), Xf(0x1055, {61}), Cp(0x40, matIdxB), Xf(0x1019, {matIdxB})}));
}

struct TexGenCase {
  uint32_t type, src, word;
};
class TexGenWord : public ::testing::TestWithParam<TexGenCase> {};
TEST_P(TexGenWord, FollowsSourceRowAndType) {
  EXPECT_EQ(texgen_word(GetParam().type, GetParam().src), GetParam().word);
}
// The source row starts at bit 7: source 4 is row 5, so 5 << 7 = 0x280, and source 11 is row 12,
// giving 0x600. With type 1, sources 15 and 25 also yield row 5. Type 11 yields an empty word.
INSTANTIATE_TEST_SUITE_P(Cases, TexGenWord,
                         ::testing::Values(TexGenCase{0, 0, 0x006}, TexGenCase{1, 4, 0x280}, TexGenCase{1, 11, 0x600},
                                           TexGenCase{1, 15, 0x280}, TexGenCase{1, 19, 0x100},
                                           TexGenCase{1, 25, 0x280},
                                           TexGenCase{3, 13, 0x280 | 0x10 | 1 << 12 | 1 << 15},
                                           TexGenCase{10, 19, 0x120}, TexGenCase{10, 2, 0x134},
                                           TexGenCase{11, 4, 0}));

TEST_F(GxSetterTest, CompareOperationsUseBiasFieldThree) {
  // The bias 1 and scale 2 passed here must not reach the word: a comparison puts 3 in the bias
  // field, and the scale bits hold part of the operation, zero for op 8. The low 16 bits are the
  // stage's inputs, which share the register and must survive.
  GXSetTevColorOp(0, 8, 1, 2, true, 1);
  const uint32_t word = 0xC0000000 | 3 << 16 | 1 << 19 | 1 << 22 | (__gx->tevc[0] & 0xFFFF);
  EXPECT_EQ(FifoBytes(), Bp(word));
}

TEST_F(GxSetterTest, TevOpModulateUsesTheRasterisedColourOnlyInStageZero) {
  GXSetTevOp(0, 0);
  // The nibbles are A, B, C and D from the top. C is 10, the rasterised colour, in stage 0, and 0,
  // the previous stage's colour, after it.
  EXPECT_EQ(__gx->tevc[0] & 0xFFFF, 0xF8AFu);
  GXSetTevOp(1, 0);
  EXPECT_EQ(__gx->tevc[1] & 0xFFFF, 0xF80Fu);
}

TEST_F(GxSetterTest, TheTevStageCountIsStoredLessOneAndNoneKeepsOneStage) {
  GXSetNumTevStages(16);
  EXPECT_EQ(bits(__gx->genMode, 10, 4), 15u);
  // Zero is a special case: less one, it would wrap to 15 in the four-bit field and turn on
  // sixteen stages.
  GXSetNumTevStages(0);
  EXPECT_EQ(bits(__gx->genMode, 10, 4), 0u);
  EXPECT_TRUE(__gx->dirtyState & dirty::GenMode);
}

TEST_F(GxSetterTest, CullModeWaitsForTheDirtyFlush) {
  GXSetCullMode(1);
  EXPECT_TRUE(FifoBytes().empty());
  // The register numbers the two culled faces the other way round, so mode 1 is stored as 2 and
  // the getter must swap it back.
  EXPECT_EQ(bits(__gx->genMode, 14, 2), 2u);
  EXPECT_TRUE(__gx->dirtyState & dirty::GenMode);
  uint32_t mode = 0;
  GXGetCullMode(&mode);
  EXPECT_EQ(mode, 1u);
}

TEST_F(GxSetterTest, LightIdFourLoadsTheThirdLight) {
  GXLightObj light{};
  GXInitLightColor(&light, GXColor{1, 2, 3, 4});
  // Light ids are single bits, so 4 is index 2 and loads at 0x600 + 2 * 0x10 = 0x620. The header's
  // 0x0F is sixteen words less one. The colour is the fourth word, after 5 header bytes and 12
  // bytes of zeros.
  GXLoadLightObjImm(&light, 4);
  const Bytes bytes = FifoBytes();
  ASSERT_EQ(bytes.size(), 5u + 64);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x10, 0x00, 0x0F, 0x06, 0x20}));
  EXPECT_EQ(Bytes(bytes.begin() + 17, bytes.begin() + 21), (Bytes{1, 2, 3, 4}));
}

TEST_F(GxSetterTest, PerspectiveFogWithEqualPlanesSendsTheDegenerateParameters) {
  // Equal planes would divide by zero, so A and C become 0 and B 0.5. B's mantissa is 0.5 *
  // 8388638 = 4194319, with a shift of 1.
  GXSetFog(2, 0, 1, 5, 5, GXColor{0x10, 0x20, 0x30, 0});
  EXPECT_EQ(FifoBytes(), Concat({Bp(0xEE000000), Bp(0xEF000000 | 4194319), Bp(0xF0000001),
                                 Bp(0xF1000000 | 2 << 21), Bp(0xF2102030)}));
}

// The orthographic flag is bit 20 of the C register, above C's 20 bits.
TEST_F(GxSetterTest, OrthographicFogSetsTheProjectionBitAboveC) {
  GXSetFog(10, 0, 1, 0, 1, GXColor{0x10, 0x20, 0x30, 0});
  // Type 10 is 8 + 2: the 8 becomes the projection bit and the 2 stays as the fog type. A is 1.0,
  // whose float bits 0x3F800000 lose their low 12 to give 0x3F800.
  EXPECT_EQ(FifoBytes(), Concat({Bp(0xEE000000 | 0x3F800), Bp(0xEF000000), Bp(0xF0000000),
                                 Bp(0xF1000000 | 1 << 20 | 2 << 21), Bp(0xF2102030)}));
}

TEST_F(GxSetterTest, TheNbtArrayIsTheNormalArray) {
  static const uint8_t array[4] = {};
  GXSetArray(GX_VA_NBT, array, 4, 12, true);
  // The array record carries the host pointer in eight bytes, then the size in four and a flag
  // byte. The stride follows as a separate CP write to 0xB1, the slot of the normals.
  Bytes expected{0x50, 0x00, 0x11};
  testing::AppendBe(expected, reinterpret_cast<uintptr_t>(array), 8);
  testing::AppendBe(expected, 4, 4);
  expected.push_back(1);
  const Bytes cp = Cp(0xB1, 12);
  expected.insert(expected.end(), cp.begin(), cp.end());
  EXPECT_EQ(FifoBytes(), expected);
}

TEST(GxLightObject, SpotAndDistanceAttenuationFallBackOutsideTheirRanges) {
  GXLightObj light{};
  for (float cutoff : {0.0f, 91.0f}) {
    GXInitLightSpot(&light, cutoff, 3);
    EXPECT_EQ((std::array{light.a0, light.a1, light.a2}), (std::array{1.0f, 0.0f, 0.0f})) << cutoff;
  }
  // A reference brightness of 1.0 leaves nothing to attenuate, so this too gives the constant 1,
  // 0, 0.
  GXInitLightDistAttn(&light, 10, 1.0f, 1);
  EXPECT_EQ((std::array{light.k0, light.k1, light.k2}), (std::array{1.0f, 0.0f, 0.0f}));
  GXInitLightDistAttn(&light, 2, 0.5f, 3);
  EXPECT_FLOAT_EQ(light.k2, 0.5f / (0.5f * 4));
}

TEST(GxProject, APointOnTheViewAxisLandsAtTheViewportCentre) {
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  const float proj[7] = {0, 1.5f, 0, 2.0f, 0, -1.0f, -0.2f};
  const float viewport[6] = {10, 20, 640, 480, 0, 1};
  float sx = 0, sy = 0, sz = 0;
  GXProject(0, 0, -5, identity, proj, viewport, &sx, &sy, &sz);
  EXPECT_FLOAT_EQ(sx, 10 + 320);
  EXPECT_FLOAT_EQ(sy, 20 + 240);
}

// Field 0 shifts the origin from 10 to 9.5, and the getter reports the shifted value. The header
// announces six words at 0x101A.
TEST_F(GxSetterTest, JitteredViewportMovesUpHalfALine) {
  GXSetViewportJitter(0, 10, 640, 480, 0, 1, 0);
  float v[6];
  GXGetViewportv(v);
  EXPECT_FLOAT_EQ(v[1], 9.5f);
  const Bytes bytes = FifoBytes();
  ASSERT_EQ(bytes.size(), 5u + 24);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x10, 0x00, 0x05, 0x10, 0x1A}));
}

TEST_F(GxSetterTest, RepeatedDescriptorMatchingTheDecodedStateIsNotDirty) {
  g_gxState.vtxDesc[GX_VA_POS] = GX_DIRECT;
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  __gx->dirtyState = 0;
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  EXPECT_EQ(__gx->dirtyState, 0u);
  uint8_t list[64];
  // While a list is being recorded, the same descriptor must count as a change, since the list may
  // be replayed over a different state.
  fifo::begin_display_list(list, sizeof list);
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  fifo::end_display_list();
  EXPECT_TRUE(__gx->dirtyState & dirty::VertexDesc);
}

TEST_F(GxSetterTest, NbtOffKeepsTheNormalType) {
  GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
  GXSetVtxDesc(GX_VA_NBT, GX_NONE);
  EXPECT_TRUE(__gx->hasNormal);
  EXPECT_EQ(__gx->normalType, 3u);
  EXPECT_EQ(bits(__gx->vcdLo, 11, 2), 3u);
  GXClearVtxDesc();
  EXPECT_EQ(__gx->vcdLo, 0x200u);
  EXPECT_EQ(__gx->vcdHi, 0u);
}

// Bit 9 selects nine components; bit 31 asks for a separate index per vector and must be cleared
// again by a plain NBT format. The fraction reads back as 14, not the 0 passed, because S16
// normals have a fixed scale.
TEST_F(GxSetterTest, Nbt3SetsAndAPlainCountClearsBit31) {
  GXSetVtxAttrFmt(2, GX_VA_NRM, GX_NRM_NBT3, GX_S16, 0);
  EXPECT_EQ(__gx->vatA[2] & (1u << 9 | 1u << 31), 1u << 9 | 1u << 31);
  GXSetVtxAttrFmt(2, GX_VA_NRM, GX_NRM_NBT, GX_S16, 0);
  EXPECT_EQ(__gx->vatA[2] & (1u << 9 | 1u << 31), 1u << 9);
  GXCompCnt cnt;
  GXCompType type;
  uint8_t frac;
  GXGetVtxAttrFmt(2, GX_VA_NRM, &cnt, &type, &frac);
  EXPECT_EQ(cnt, GX_NRM_NBT);
  EXPECT_EQ(frac, 14);
}

TEST_F(GxSetterTest, OutOfRangeGuestValuesWarnOncePerCauseAndSendNothing) {
  testing::ScopedLogCapture capture(LOG_WARNING);
  const GXData before = sGXData;
  GXSetTevColorIn(16, 1, 2, 3, 4);
  GXSetTevColorIn(200, 1, 2, 3, 4);
  GXSetTevOrder(31, 0, 0, 4);
  GXSetVtxAttrFmt(9, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetChanCtrl(7, true, 0, 0, 0, 0, 0);
  GXEnableTexOffsets(8, true, true);
  // The object is null, so the id has to be rejected before the object is read.
  GXLoadLightObjImm(nullptr, 0x100);
  EXPECT_TRUE(FifoBytes().empty());
  EXPECT_EQ(std::memcmp(&before, &sGXData, sizeof(GXData)), 0);
  size_t tevWarnings = 0;
  for (const auto& line : capture.lines()) tevWarnings += line.message.starts_with("GXSetTevColorIn: stage");
  EXPECT_EQ(tevWarnings, 1u);
  // Seven calls give six lines, as stages 16 and 200 share one cause.
  EXPECT_EQ(capture.lines().size(), 6u);
}
}  // namespace
}  // namespace tessera::gx
