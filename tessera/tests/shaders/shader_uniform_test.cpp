// The per-draw uniform block: bytes of hand-worked cases, read back from the staging uniform region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "shader_configs.h"
#include "tessera/shaders/shader.h"

namespace tessera::testing {
namespace {
// Each test fills the global GX state, has Build derive the shader info and write a uniform block,
// then reads fields back at fixed byte offsets. State must be set before Build, because the block
// is a snapshot of it. Optional fields are present only when the configuration needs them and
// shift what follows, so an offset holds for its own configuration only. The fixture resets the
// state around each test and pins the offset alignment to 256, which makes the rounded block sizes
// predictable.
class ShaderUniformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gfx::g_cachedLimits.minUniformBufferOffsetAlignment;
    gfx::g_cachedLimits.minUniformBufferOffsetAlignment = 256;
    gx::g_gxState = gx::GXState{};
    gx::g_gxState.renderViewport = {0, 0, 1280, 960, 0, 1};
    gx::g_gxState.logicalViewport = {0, 0, 640, 480, 0, 1};
  }
  void TearDown() override {
    gfx::g_cachedLimits.minUniformBufferOffsetAlignment = saved_;
    gx::g_gxState = gx::GXState{};
  }

  // Builds the block of `config` and returns a pointer to its bytes.
  const uint8_t* Build(const gx::ShaderConfig& config, uint32_t vtxStart = 0x40) {
    info_ = gx::build_shader_info(config);
    gx::BindGroupRanges ranges;
    // The offsets 256, 512 up to 3072 are all different, so a misplaced array start shows up in
    // the block.
    for (uint32_t i = 0; i < 12; ++i) ranges.vaRanges[i] = {256 * (i + 1), 16};
    const gx::DrawUniformRanges result = gx::build_uniform(info_, vtxStart, ranges, {}, false, 0);
    EXPECT_EQ(result.uniform.size, info_.uniformSize);
    for (const gfx::Range& copy : result.interpolated) EXPECT_EQ(copy, gfx::Range{});
    return gfx::g_uniforms.data + result.uniform.offset;
  }
  template <typename T>
  static T At(const uint8_t* block, size_t offset) {
    // Copying the bytes avoids reading them through a pointer of another type, which alignment and
    // aliasing rules could forbid. T must be trivially copyable.
    T value;
    std::memcpy(&value, block + offset, sizeof(T));
    return value;
  }

  gx::ShaderInfo info_;
  uint32_t saved_ = 0;
};

// Every element is distinct, base to base + 11 row by row, so a transposed or shifted matrix
// cannot compare equal.
Mat3x4 Counting(float base) {
  Mat3x4 m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) m.m[r][c] = base + static_cast<float>(r * 4 + c);
  }
  return m;
}

TEST_F(ShaderUniformTest, FixedFieldsProjectionAndTheCurrentMatrices) {
  gx::GXState& g = gx::g_gxState;
  g.currentPnMatrix = 3;
  // The ranges 100 to 111 and 200 to 211 do not overlap, which tells the position matrix from the
  // normal matrix.
  g.pnMatrices[3] = {Counting(100), Counting(200)};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) g.projection.m[r][c] = static_cast<float>(r * 4 + c + 1);
  }
  const uint8_t* b = Build(MinimalShaderConfig());
  // The last field, the normal matrix, ends at 192 + 48 = 240, which rounds up to 256.
  EXPECT_EQ(info_.uniformSize, 256u);
  EXPECT_EQ(At<uint32_t>(b, 0), 0x40u);
  EXPECT_EQ(At<uint32_t>(b, 4), 0u);  // the current matrix is entry 0 of postex_mtx
  EXPECT_EQ(At<float>(b, 8), 1280.0f);
  EXPECT_EQ(At<float>(b, 12), 960.0f);
  EXPECT_EQ(At<float>(b, 16), 640.0f);
  EXPECT_EQ(At<float>(b, 20), 480.0f);
  EXPECT_EQ(At<uint64_t>(b, 24), 0u);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(At<uint32_t>(b, 32 + 4 * i), 256 * (i + 1));
  EXPECT_EQ(At<float>(b, 80), 1.0f);
  // Rows are 16 bytes apart, so this is row 1, column 3: 1 * 4 + 3 + 1 = 8.
  EXPECT_EQ(At<float>(b, 80 + 16 + 12), 8.0f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(At<float>(b, 80 + 32 + 4 * c), -static_cast<float>(9 + c)) << c;  // row 2 negated
  EXPECT_EQ(At<float>(b, 80 + 48), 13.0f);
  EXPECT_EQ(std::memcmp(b + 144, &g.pnMatrices[3].pos, 48), 0);
  EXPECT_EQ(std::memcmp(b + 192, &g.pnMatrices[3].nrm, 48), 0);
  EXPECT_FALSE(g.stateDirty);
}

// With near 0 and far 1 row 2 is negated, giving depth -z/w; here it becomes row 2 plus row 3,
// giving z/w + 1. The two depths add up to 1, so swapping the planes reverses the depth direction.
TEST_F(ShaderUniformTest, ANearPlaneBeyondTheFarPlaneAddsRowThree) {
  gx::g_gxState.renderViewport = {0, 0, 640, 480, 1, 0};
  for (int c = 0; c < 4; ++c) {
    gx::g_gxState.projection.m[2][c] = 1.0f + static_cast<float>(c);
    gx::g_gxState.projection.m[3][c] = 10.0f;
  }
  const uint8_t* b = Build(MinimalShaderConfig());
  for (int c = 0; c < 4; ++c) EXPECT_EQ(At<float>(b, 80 + 32 + 4 * c), 11.0f + static_cast<float>(c));
}

TEST_F(ShaderUniformTest, LineAndPointFields) {
  gx::GXState& g = gx::g_gxState;
  // The low byte is the line width and the next one the point size, both in sixths of a pixel: 30
  // / 6 = 5 and 12 / 6 = 2.
  g.linePointSize = 12 << 8 | 30;
  g.lineHalfAspect = true;
  g.lineTexOffset = 3;
  g.pointTexOffset = 5;
  // Each flagged coordinate sets the bit of its index: coordinate 1 gives mask 2 for lines,
  // coordinate 6 gives mask 64 for points.
  g.texCoordScales[1].lineOffset = 1;
  g.texCoordScales[6].pointOffset = 1;
  g.pnMatrices[0].pos = Counting(7);
  gx::ShaderConfig c = MinimalShaderConfig();
  c.flags = 1;
  const uint8_t* b = Build(c);
  EXPECT_EQ(At<float>(b, 80), 5.0f);
  EXPECT_EQ(At<float>(b, 84), 0.5f);
  EXPECT_EQ(At<float>(b, 88), 0.25f);
  EXPECT_EQ(At<uint32_t>(b, 92), 2u);
  EXPECT_EQ(std::memcmp(b + 96 + 64, &g.pnMatrices[0].pos, 48), 0);  // proj at 96 with line fields
  // Flags 3 selects the point values from the same state. The half aspect is still set but applies
  // to lines only, so the field returns to 1.
  c.flags = 3;
  b = Build(c);
  EXPECT_EQ(At<float>(b, 80), 2.0f);
  EXPECT_EQ(At<float>(b, 84), 1.0f);
  EXPECT_EQ(At<float>(b, 88), 1.0f);
  EXPECT_EQ(At<uint32_t>(b, 92), 64u);
}

TEST_F(ShaderUniformTest, FogFromItsRegisters) {
  gx::GXState& g = gx::g_gxState;
  g.fogColor = {0.25f, 0.5f, 0.75f, 1.0f};
  g.fogAMantissaBits = 0x3F800000;  // 1.0
  // A decoy: the block must take A from the mantissa bits, so 99 must not appear.
  g.fogA = 99.0f;
  g.fogBMagnitude = 5;
  g.fogC = 0.25f;
  g.fogBShift = 3;
  g.xfViewport[0] = -320;
  g.fogRangeRegisters[0] = 1u << 10 | 400;
  // Each register packs two 12-bit factors in units of 1/64. For j = 1 the upper 64 gives 1 and
  // the lower 32 gives 0.5.
  for (uint32_t j = 1; j <= 5; ++j) g.fogRangeRegisters[j] = (j * 64) << 12 | (j * 32);
  gx::ShaderConfig c = MinimalShaderConfig();
  c.fogType = 2;
  const uint8_t* b = Build(c);
  const size_t fog = 240;
  EXPECT_EQ(At<float>(b, fog + 8), 0.75f);
  EXPECT_EQ(At<float>(b, fog + 16), 1.0f);
  EXPECT_EQ(At<float>(b, fog + 20), 5.0f);
  EXPECT_EQ(At<float>(b, fog + 24), 0.25f);
  EXPECT_EQ(At<float>(b, fog + 28), 3.0f);
  // Pixel 58 of a 640 wide viewport on a scale from -1 to 1: 116 / 640 - 1 = -0.81875. The width
  // is twice the magnitude of the -320 half width.
  EXPECT_FLOAT_EQ(At<float>(b, fog + 32), 58.0f * 2.0f / 640.0f - 1.0f);
  EXPECT_EQ(At<float>(b, fog + 36), 640.0f);
  // The upper factor of each register comes first. Five registers give ten values, and the last
  // one, 2.5, is repeated to fill three vec4s.
  const float k[12] = {1, 0.5f, 2, 1, 3, 1.5f, 4, 2, 5, 2.5f, 2.5f, 2.5f};
  for (size_t e = 0; e < 12; ++e) EXPECT_EQ(At<float>(b, fog + 48 + 4 * e), k[e]) << e;
}

TEST_F(ShaderUniformTest, IndirectMatricesInFixedPoint) {
  gx::g_gxState.indMatrices[1] = {{{0.5f, -0.25f}, {1.0f, 0.0f}, {0.125f, 2.0f}}, 3, 0};
  gx::ShaderConfig c = MinimalShaderConfig();
  c.numTexGens = 1;
  c.numIndStages = 1;
  // Selector 2 means matrix 1, hence the used mask of 2 below.
  c.tevStages[0].indMtx = 2;
  c.tevStages[0].texCoord = 0;
  const uint8_t* b = Build(c);
  ASSERT_EQ(info_.usedIndMtx.to_ulong(), 2u);
  // A matrix takes 32 bytes, and matrix 0 keeps its slot although it is unused.
  const size_t matrix1 = 240 + 2 * 16;  // ind_mtx follows the position and normal matrices
  // Elements are scaled by 1024, so 0.5 becomes 512, and the exponent 3 is stored negated.
  const int32_t expected[8] = {512, -256, 1024, 0, 128, 2048, -3, 0};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(At<int32_t>(b, matrix1 + 4 * i), expected[i]) << i;
}

TEST_F(ShaderUniformTest, TextureSizesAndLodBias) {
  gx::GXState& g = gx::g_gxState;
  // Sizes are stored less one, so this is 64 x 32; the coordinate scales 127 and 63 likewise read
  // back as 128 and 64.
  g.textures[2].texObj.image0 = 63 | 31 << 10;
  g.textures[2].texObj.mode0 = 0xF0u << 9;  // LOD bias -16/32
  g.textures[2].texture = std::make_shared<gfx::TextureRef>();
  g.textures[2].texture->hasArbitraryMips = true;
  g.texCoordScales[0] = {127, 63, 1, 0, 0, 0, 0, 0};
  gx::ShaderConfig c = MinimalShaderConfig();
  c.numTexGens = 1;
  c.tevStages[0].colorA = 8, c.tevStages[0].texCoord = 0, c.tevStages[0].texMap = 2;
  const uint8_t* b = Build(c);
  EXPECT_EQ(At<Vec4>(b, 240).x, 128.0f);
  EXPECT_EQ(At<Vec4>(b, 240).y, 64.0f);
  EXPECT_EQ(At<Vec4>(b, 240).z, 1.0f);
  EXPECT_EQ(At<Vec4>(b, 240).w, 0.0f);
  EXPECT_EQ(At<Vec4>(b, 256).x, 64.0f);
  EXPECT_EQ(At<Vec4>(b, 256).y, 32.0f);
  // Arbitrary mips add log2(1280 / 640) = 1 to the bias.
  EXPECT_EQ(At<Vec4>(b, 256).z, -0.5f + 1.0f);  // render size twice the logical size
  // An explicit width on the object takes precedence over the 64 in image0, while the height still
  // comes from image0.
  g.textures[2].texObj.width = 100;
  g.textures[2].texture->hasArbitraryMips = false;
  b = Build(c);
  EXPECT_EQ(At<Vec4>(b, 256).x, 100.0f);
  EXPECT_EQ(At<Vec4>(b, 256).y, 32.0f);
  EXPECT_EQ(At<Vec4>(b, 256).z, -0.5f);
}

TEST_F(ShaderUniformTest, LightsArePreparedOnceAndChannelColoursFollowTheirSources) {
  gx::GXState& g = gx::g_gxState;
  g.lights[0].direction = {3, 4, 0, 9};
  g.lights[0].distAtt = {0, 0, 0, 0};
  g.lights[1].direction = {INFINITY, 1, 0, 0};
  g.lights[1].distAtt = {2, 0, 0, 0};
  // The state holds material before ambient, but the block stores ambient first.
  g.colorChannelState[0] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, 0x81};
  g.colorChannelState[2] = {{0.9f, 0.9f, 0.9f, 0.9f}, {}, 0x02};
  g.colorChannelConfig[0] = {0, 0, 1, 1, 1, {}};
  g.colorChannelConfig[2] = {0, 0, 0, 2, 0, {}};
  gx::ShaderConfig c = MinimalShaderConfig();
  c.colorChannels[0] = g.colorChannelConfig[0];
  c.colorChannels[2] = g.colorChannelConfig[2];
  c.tevStages[0].colorA = 10, c.tevStages[0].channel = 4;
  const uint8_t* b = Build(c);
  EXPECT_FALSE(g.lightsDirty);
  const gx::Light l0 = At<gx::Light>(b, 240);
  // Only x, y and z are normalised, by their length 5; w passes through unchanged.
  EXPECT_FLOAT_EQ(l0.direction.x, 0.6f);
  EXPECT_FLOAT_EQ(l0.direction.y, 0.8f);
  EXPECT_EQ(l0.direction.w, 9.0f);
  EXPECT_EQ(l0.distAtt.x, 1e-5f);
  const gx::Light l1 = At<gx::Light>(b, 240 + 80);
  EXPECT_EQ(l1.direction.x, 0.0f);  // inf / inf is NaN, which becomes 0
  EXPECT_EQ(l1.distAtt.x, 2.0f);
  // Eight lights of 80 bytes end at 880. The light masks follow, four bytes per channel, so
  // channel 2 is at 888.
  EXPECT_EQ(At<uint32_t>(b, 880), 0x81u);
  EXPECT_EQ(At<uint32_t>(b, 888), 0x02u);
  EXPECT_EQ(At<Vec4>(b, 896).x, 0.5f);  // cc0_amb: lit with register ambient
  EXPECT_EQ(At<Vec4>(b, 912).x, 0.1f);  // cc0_mat
  EXPECT_EQ(At<Vec4>(b, 928).x, 0.9f);  // cc0a_mat; its ambient is unused while unlit
  EXPECT_EQ(info_.uniformSize, 1024u);  // 944 rounded

  g.lights[0].direction = {0, 0, 1, 0};  // not marked dirty: the prepared copy stays
  b = Build(c);
  EXPECT_FLOAT_EQ(At<gx::Light>(b, 240).direction.x, 0.6f);
}

TEST_F(ShaderUniformTest, PrepareShaderLightKeepsAZeroDirection) {
  gx::Light light{};
  // Zero in x is replaced by 1e-5, yet the smaller 1e-6 in y is kept, so this is no minimum
  // applied to each component.
  light.distAtt = {0, 1e-6f, -1e-6f, 0};
  const gx::Light prepared = gx::prepare_shader_light(light);
  EXPECT_EQ(prepared.direction.x, 0.0f);
  EXPECT_EQ(prepared.direction.y, 0.0f);
  EXPECT_EQ(prepared.direction.z, 0.0f);
  EXPECT_EQ(prepared.distAtt.x, 1e-5f);
  EXPECT_EQ(prepared.distAtt.y, 1e-6f);
}
}  // namespace
}  // namespace tessera::testing
