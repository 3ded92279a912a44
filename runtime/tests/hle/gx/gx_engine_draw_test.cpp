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
  EXPECT_FALSE(GxBridge::g_appliedVtxState.vtxDescValid) << "the next list replay pushes its vertex state again";
  EXPECT_FALSE(GxBridge::g_appliedVtxState.vtxAttrFmtValid[0]);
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

TEST_F(GxBridgeTest, EngineLayoutsSetTheirDescriptorsFormatsAndArrays) {
  using GxBridge::VtxAttrFmt;
  struct Row {
    uint32_t desc[4];  // position, normal, colour 0, texture 0
    VtxAttrFmt formats[4];
    uint32_t arrays[4][2];
  };
  const VtxAttrFmt none{}, xyzS16{1, 3, 14}, xyS16{0, 3, 14}, nrmS16{0, 3, 14}, xyzF32{1, 4, 0}, nrmF32{0, 4, 0},
      rgba8{1, 5, 0}, stF32{1, 4, 0}, xyU8{0, 0, 0}, stU8{1, 0, 0};
  const Row rows[14] = {
      {{2, 2, 0, 0}, {xyzS16, nrmS16, none, none}, {{0x80662920, 6}, {0x80662960, 6}}},
      {{1, 0, 0, 0}, {xyzF32, none, none, none}, {}},
      {{1, 1, 0, 0}, {xyzF32, nrmF32, none, none}, {}},
      {{1, 1, 0, 0}, {xyzF32, nrmF32, none, none}, {}},
      {{1, 1, 0, 0}, {xyzF32, nrmF32, none, none}, {}},
      {{1, 1, 0, 0}, {xyzF32, nrmF32, none, none}, {}},
      {{1, 1, 1, 0}, {xyzF32, nrmF32, rgba8, none}, {}},
      {{2, 2, 0, 1}, {xyS16, nrmS16, none, stF32}, {{0x806629A0, 4}, {0x806F8220, 6}}},
      {{2, 2, 0, 0}, {xyS16, nrmS16, none, none}, {{0x806629A0, 4}, {0x806F8220, 6}}},
      {{2, 2, 0, 1}, {xyzS16, nrmS16, none, stF32}, {{0x806629C0, 6}, {0x806F8260, 6}}},
      {{2, 0, 0, 2}, {xyU8, none, none, stU8}, {{0x806F8280, 2}, {}, {}, {0x806F82A0, 2}}},
      {{2, 0, 0, 2}, {xyU8, none, none, stU8}, {{0x806F82A0, 2}, {}, {}, {0x806F82A0, 2}}},
      {{2, 0, 0, 0}, {xyU8, none, none, none}, {{0x806F8280, 2}}},
      {{2, 0, 0, 0}, {xyU8, none, none, none}, {{0x806F82A0, 2}}},
  };
  const uint32_t attributes[4] = {9, 10, 11, 13};
  for (uint32_t type = 0; type < 14; ++type) {
    g_hleGxState = {};
    GxRecorder::Log().clear();
    EGG__DrawGX__SetVtxState_HLE(type);
    for (int i = 0; i < 4; ++i) {
      const uint32_t a = attributes[i];
      const Row& row = rows[type];
      EXPECT_EQ(g_hleGxState.vtxDesc[a], row.desc[i]) << type << " " << a;
      EXPECT_EQ(g_hleGxState.vtxAttrFmt[0][a], row.formats[i]) << type << " " << a;
      EXPECT_EQ(g_hleGxState.arrays[a].base, row.arrays[i][0]) << type << " " << a;
      EXPECT_EQ(g_hleGxState.arrays[a].stride, row.arrays[i][1]) << type << " " << a;
      if (row.desc[i] != 0) {
        // The renderer gets indices as direct: the bridge resolves them.
        EXPECT_THAT(GxRecorder::Log(), testing::Contains(fmt::format("GXSetVtxDesc({}, 1)", a))) << type;
      }
    }
  }
}
