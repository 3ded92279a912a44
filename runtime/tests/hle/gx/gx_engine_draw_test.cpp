// The layout quad as one raw draw (or a one-draw list) and the engine's fixed vertex layouts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_engine_draw.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "memory/memory.h"

using testing::ElementsAre;

namespace {
constexpr uint32_t kBase = 0x80300000;
constexpr uint32_t kSize = 0x80300008;
constexpr uint32_t kCoords = 0x80300010;
constexpr uint32_t kColors = 0x80300100;

void PutFloat(uint32_t guestAddr, float value) { Memory::Write32(guestAddr, std::bit_cast<uint32_t>(value)); }

class GxLayoutQuadTest : public GxBridgeTest {
 public:
  void SetUp() override {
    GxBridgeTest::SetUp();
    PutFloat(kBase, 10);
    PutFloat(kBase + 4, 20);
    PutFloat(kSize, 30);
    PutFloat(kSize + 4, 40);
    for (uint32_t corner = 0; corner < 4; ++corner) {
      PutFloat(kCoords + 8 * corner, static_cast<float>(corner));
      PutFloat(kCoords + 8 * corner + 4, 0.5f);
      Memory::Write32(kColors + 4 * corner, 0x10203000 | (corner << 16) | 0xFF);
    }
    ctx_.r[3] = kBase;
    ctx_.r[4] = kSize;
    ctx_.r[5] = 1;
    ctx_.r[6] = kCoords;
    ctx_.r[7] = kColors;
  }
  // Vertex format 0 as the layout library sets it: XY F32, RGBA8, one ST F32 set.
  static void LayoutFormat(uint32_t positionCnt) {
    GX__SetVtxDesc_80033940(9, 1);
    GX__SetVtxDesc_80033940(11, 1);
    GX__SetVtxDesc_80033940(13, 1);
    GX__SetVtxAttrFmt_80034230(0, 9, positionCnt, 4, 0);
    GX__SetVtxAttrFmt_80034230(0, 11, 1, 5, 0);
    GX__SetVtxAttrFmt_80034230(0, 13, 1, 4, 0);
    GxRecorder::Log().clear();
  }
};

std::string Vertex(float x, float y, uint32_t color, float s) {
  return fmt::format("{:08X}{:08X}{:08X}{:08X}{:08X}", std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), color,
                     std::bit_cast<uint32_t>(s), std::bit_cast<uint32_t>(0.5f));
}
}  // namespace

TEST_F(GxLayoutQuadTest, AMatchingQuadIsOneRawDrawOfItsFourCornersInStripOrder) {
  LayoutFormat(0);
  nw4r__lyt__detail__DrawQuad_801a2e60(&ctx_);
  const std::string vertices = Vertex(10, 20, 0x102030FF, 0) + Vertex(40, 20, 0x102130FF, 1) +
                               Vertex(40, -20, 0x102330FF, 3) + Vertex(10, -20, 0x102230FF, 2);
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x80, 0, " + vertices + ", 4, 80)"));
}

TEST_F(GxLayoutQuadTest, AModulatingAlphaScalesEveryCornersAlpha) {
  LayoutFormat(0);
  ctx_.r[8] = 128;
  nw4r__lyt__detail__DrawQuad_801a33c0(&ctx_);
  const std::string vertices = Vertex(10, 20, 0x10203080, 0) + Vertex(40, 20, 0x10213080, 1) +
                               Vertex(40, -20, 0x10233080, 3) + Vertex(10, -20, 0x10223080, 2);
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x80, 0, " + vertices + ", 4, 80)"));
}

TEST_F(GxLayoutQuadTest, NineCoordinateSetsDrawNothing) {
  LayoutFormat(0);
  ctx_.r[5] = 9;
  nw4r__lyt__detail__DrawQuad_801a2e60(&ctx_);
  EXPECT_THAT(GxRecorder::Log(), testing::IsEmpty());
}

TEST_F(GxLayoutQuadTest, AnotherFormatZeroSendsTheQuadAsAOneDrawList) {
  LayoutFormat(1);
  nw4r__lyt__detail__DrawQuad_801a2e60(&ctx_);
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(0, 24), "GXCallDisplayList(800004");
}

TEST_F(GxBridgeTest, EngineLayout11BindsPositionAndTextureToTheSameTable) {
  EGG__DrawGX__SetVtxState_HLE(11);
  EXPECT_EQ(g_hleGxState.vtxDesc[9], 2u);
  EXPECT_EQ(g_hleGxState.vtxDesc[13], 2u);
  EXPECT_EQ(g_hleGxState.arrays[9].base, 0x806F82A0u);
  EXPECT_EQ(g_hleGxState.arrays[13].base, 0x806F82A0u);
  EXPECT_EQ(g_hleGxState.vtxAttrFmt[0][13], (GxBridge::VtxAttrFmt{1, 0, 0}));
  GxRecorder::Log().clear();
  EGG__DrawGX__SetVtxState_HLE(14);
  EXPECT_EQ(g_hleGxState.vtxDesc[9], 0u);
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXClearVtxDesc()"));
}
