/*
 * Checks how the global GX state becomes a pipeline configuration. Each test writes fields of
 * g_gxState, runs populate_pipeline_config on a fresh record and inspects the result. Besides
 * plain copying, the tests cover derived values such as offsets and strides, state that is dropped
 * because it cannot matter, and counts held within the arrays. Dropping such state matters because
 * configurations are compared as bytes: leftovers would make equal pipelines look different.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tessera/gx/gx_state.h"
#include "tessera/pipelines/pipeline.h"

namespace tessera::gx {
namespace {
class PopulatePipelineConfig : public ::testing::Test {
 protected:
  // The state is global to the process, so it is reset before each test and again afterwards for
  // whatever test runs next.
  void SetUp() override { g_gxState = GXState(); }
  void TearDown() override { g_gxState = GXState(); }

  // Fills vertex format 0, the one that Populate passes on. Attributes not set here keep the reset
  // state and come out absent.
  static void Attr(GXAttr attr, GXAttrType type, uint32_t count, uint32_t compType, uint8_t frac = 0) {
    g_gxState.vtxDesc[attr] = type;
    g_gxState.vtxFormats[0][attr] = {count, compType, frac};
  }
  static PipelineConfig Populate(GXPrimitive prim = GX_TRIANGLES) {
    PipelineConfig config;
    populate_pipeline_config(config, prim, 0);
    return config;
  }
};

TEST_F(PopulatePipelineConfig, PositionOnly) {
  Attr(GX_VA_POS, GX_DIRECT, GX_POS_XYZ, GX_F32);
  const PipelineConfig config = Populate();
  // Three components of four bytes each.
  EXPECT_EQ(config.shaderConfig.vertexStride, 12);
  const AttrConfig& pos = config.shaderConfig.vtxAttrs[GX_VA_POS];
  EXPECT_EQ(pos.attrType, GX_DIRECT);
  EXPECT_EQ(pos.componentCount, 3);
  EXPECT_EQ(pos.offset, 0);
  EXPECT_EQ(pos.indexCount, 1);
  // An attribute that is not in use must match the absent record in every byte, not just in its
  // type.
  EXPECT_EQ(std::memcmp(&config.shaderConfig.vtxAttrs[GX_VA_NRM], &kAbsentAttr, sizeof(AttrConfig)), 0);
}

// bytes is what the attribute takes up in one vertex of the stream, and indexCount how many
// indices it is read through.
struct StrideCase {
  GXAttr attr;
  GXAttrType type;
  uint32_t count, compType;
  uint8_t bytes, indexCount;
};
class AttributeBytes : public PopulatePipelineConfig, public ::testing::WithParamInterface<StrideCase> {};

TEST_P(AttributeBytes, FollowTypeCountAndComponentSize) {
  const StrideCase& c = GetParam();
  // Puts the tested attribute at offset 2, so an offset wrongly left at zero would show.
  Attr(GX_VA_POS, GX_DIRECT, GX_POS_XY, GX_U8);  // two bytes ahead of the attribute
  Attr(c.attr, c.type, c.count, c.compType);
  // Set for direct attributes too. They are not read from an array, so their configuration must
  // still have stride 0 and no byte order.
  g_gxState.arrays[c.attr].stride = 24;
  g_gxState.arrays[c.attr].littleEndian = true;
  const PipelineConfig config = Populate();
  const AttrConfig& attr = config.shaderConfig.vtxAttrs[c.attr];
  EXPECT_EQ(config.shaderConfig.vertexStride, 2 + c.bytes);
  EXPECT_EQ(attr.offset, 2);
  EXPECT_EQ(attr.indexCount, c.indexCount);
  EXPECT_EQ(attr.arrayStride, c.type == GX_DIRECT ? 0 : 24);
  EXPECT_EQ(attr.arrayLittleEndian, c.type == GX_DIRECT ? 0 : 1);
}

// Indexed attributes take the size of their indices, whatever the components are: NBT3 with 16-bit
// indices needs 3 x 2 = 6 bytes, NBT with a single index needs 2. A direct NBT normal carries its
// data, 9 floats x 4 = 36 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, AttributeBytes,
                         ::testing::Values(StrideCase{GX_VA_NRM, GX_INDEX16, GX_NRM_NBT3, GX_S16, 6, 3},
                                           StrideCase{GX_VA_NRM, GX_INDEX16, GX_NRM_NBT, GX_S16, 2, 1},
                                           StrideCase{GX_VA_NRM, GX_INDEX8, GX_NRM_NBT3, GX_S16, 3, 3},
                                           StrideCase{GX_VA_NRM, GX_DIRECT, GX_NRM_NBT, GX_F32, 36, 1},
                                           StrideCase{GX_VA_CLR0, GX_DIRECT, 1, 3, 2, 1},
                                           StrideCase{GX_VA_CLR1, GX_DIRECT, 1, GX_RGBA8, 4, 1}));

TEST_F(PopulatePipelineConfig, LinesAndPointsNeverCull) {
  Attr(GX_VA_POS, GX_DIRECT, GX_POS_XYZ, GX_F32);
  g_gxState.cullMode = 2;
  // Triangles keep the mode, so the zeros below come from the primitive and not from the state.
  EXPECT_EQ(Populate().cullMode, 2u);
  const struct {
    GXPrimitive prim;
    uint8_t mode;
  } cases[] = {{GX_LINES, 1}, {GX_LINESTRIP, 2}, {GX_POINTS, 3}};
  for (const auto& c : cases) {
    const PipelineConfig config = Populate(c.prim);
    EXPECT_EQ(config.cullMode, 0u);
    // The low two bits of the flags tell the shader which kind of line or point it expands; they
    // differ for each of the three primitives.
    EXPECT_EQ(config.shaderConfig.flags & 3, c.mode);
  }
}

TEST_F(PopulatePipelineConfig, DestinationAlphaNeedsAnAlphaFormat) {
  g_gxState.alphaUpdate = true;
  g_gxState.dstAlpha = 0x80;
  g_gxState.pixelFormat = 0;
  PipelineConfig config = Populate();
  EXPECT_FALSE(config.alphaUpdate);
  // All bits set stands for no destination alpha. A real value such as 0x80 fits in a byte, so the
  // two cannot be confused.
  EXPECT_EQ(config.dstAlpha, 0xFFFFFFFFu);
  g_gxState.pixelFormat = 1;
  config = Populate();
  EXPECT_TRUE(config.alphaUpdate);
  EXPECT_EQ(config.dstAlpha, 0x80u);
}

TEST_F(PopulatePipelineConfig, EqualStateGivesEqualBytesPastTheCounts) {
  Attr(GX_VA_POS, GX_DIRECT, GX_POS_XYZ, GX_F32);
  g_gxState.numTevStages = 2;
  g_gxState.numTexGens = 1;
  g_gxState.tevStages[5].colorA = 3;  // past the count: not copied
  const PipelineConfig a = Populate();
  const PipelineConfig b = Populate();
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(PipelineConfig)), 0);
  // Stage 5 lies past the count of 2, so it keeps the default 15 although the state holds 3.
  // Texgen 6 likewise lies past the count of 1.
  EXPECT_EQ(a.shaderConfig.tevStages[5].colorA, 15u);
  EXPECT_EQ(a.shaderConfig.texGens[6].src, 10u);
}

// Each count is larger than its array, and copying that many entries would run past the end: 15
// texgens become 8, 7 indirect stages become 4 and 40 TEV stages become 16.
TEST_F(PopulatePipelineConfig, CountsPastTheArraysAreClamped) {
  g_gxState.numTexGens = 15;
  g_gxState.numIndStages = 7;
  g_gxState.numTevStages = 40;
  const PipelineConfig config = Populate();
  EXPECT_EQ(config.shaderConfig.numTexGens, 8);
  EXPECT_EQ(config.shaderConfig.numIndStages, 4u);
  EXPECT_EQ(config.shaderConfig.numTevStages, 16u);
}

TEST_F(PopulatePipelineConfig, LogicBlendWithLateZTextureDropsFog) {
  g_gxState.fogType = 4;
  g_gxState.blendMode = 2;
  g_gxState.blendLogicOp = 7;
  g_gxState.zTexOp = 1;
  g_gxState.zCompareBeforeTex = false;
  EXPECT_EQ(Populate().shaderConfig.fogType, 4);
  // Nothing but the logic operation changes between the two calls, so it alone decides: with 7 the
  // fog type 4 stays, with 3 it becomes 0.
  g_gxState.blendLogicOp = 3;
  EXPECT_EQ(Populate().shaderConfig.fogType, 0);
}
}  // namespace
}  // namespace tessera::gx
