// Shader analysis: what a configuration uses and the size of its uniform block, worked out by hand.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shader_configs.h"
#include "tessera/shaders/shader.h"

namespace tessera::testing {
namespace {
// Sizes are multiples of 16, so a 16-byte alignment shows them unrounded.
class ShaderInfoTest : public ::testing::Test {
 protected:
  // The limit is a global that uniformSize is rounded up to, so it is saved here and put back in
  // TearDown. With an alignment of 256, blocks of 240 and 256 bytes would both read 256 and the
  // size checks could not tell them apart.
  void SetUp() override {
    saved_ = gfx::g_cachedLimits.minUniformBufferOffsetAlignment;
    gfx::g_cachedLimits.minUniformBufferOffsetAlignment = 16;
  }
  void TearDown() override { gfx::g_cachedLimits.minUniformBufferOffsetAlignment = saved_; }
  uint32_t saved_ = 0;
};

TEST_F(ShaderInfoTest, AConfigurationThatUsesNothingHasTheFixedBlock) {
  const gx::ShaderInfo info = gx::build_shader_info(MinimalShaderConfig());
  EXPECT_EQ(info.uniformSize, 240u);  // 80 fixed + 64 projection + one position and one normal matrix
  EXPECT_EQ(info.postexMtxCount, 1);
  EXPECT_EQ(info.nrmMtxCount, 1);
  EXPECT_EQ(info.postexMtxList[0], gx::kCurrentMatrix);
  EXPECT_EQ(info.nrmMtxList[0], gx::kCurrentMatrix);
  EXPECT_FALSE(info.allPnMatrices);
  // Bit n stands for register n. The stage writes register 0 and reads none before that, so one
  // bit is set here and the loaded set is empty.
  EXPECT_EQ(info.writesTevRegColor.to_ulong(), 1u);
  EXPECT_TRUE(info.loadsTevRegColor.none());
}

TEST_F(ShaderInfoTest, LinesAndPointsAddTheLineFields) {
  // The three modes share one size, 240 + 16 bytes. The braces around `mode` in the message make
  // it print as a number, since a uint8_t would print as a character.
  for (uint8_t mode = 1; mode <= 3; ++mode) {
    gx::ShaderConfig c = MinimalShaderConfig();
    c.flags = mode;
    const gx::ShaderInfo info = gx::build_shader_info(c);
    EXPECT_EQ(info.uniformSize, 256u) << int{mode};
    EXPECT_EQ(info.lineMode, mode);
  }
}

TEST_F(ShaderInfoTest, AMatrixIndexAttributeListsEveryMatrix) {
  gx::ShaderConfig c = MinimalShaderConfig();
  c.vtxAttrs[GX_VA_PNMTXIDX] = {1, 1, 0, 12, 0, 0, 0, 0};
  const gx::ShaderInfo info = gx::build_shader_info(c);
  EXPECT_TRUE(info.allPnMatrices);
  EXPECT_TRUE(info.indexedAttrs.test(GX_VA_PNMTXIDX));
  ASSERT_EQ(info.postexMtxCount, 20);
  ASSERT_EQ(info.nrmMtxCount, 10);
  for (uint8_t id = 0; id < 20; ++id) {
    EXPECT_EQ(info.postexMtxList[id], id);
    EXPECT_EQ(info.postexMtxSlot[id], id);
  }
  // 144 is the fixed block without its two matrices. The matrices take 48 bytes each, so 20
  // position and 10 normal ones add 960 + 480 = 1440.
  EXPECT_EQ(info.uniformSize, 144u + 1440u);
}

TEST_F(ShaderInfoTest, TextureCoordinatesOfStages) {
  // The masks have one bit per coordinate or map. In the second case coordinate 5 is past the
  // single texgen and falls back to 0, mask 1, while map 2 gives mask 4. The third case declares
  // three texgens but samples one, and its size stays 240 + 32: what is sampled counts, not what
  // is declared.
  struct Case {
    uint8_t numTexGens;
    uint32_t texCoord;
    uint64_t coords;
    uint64_t maps;
    uint32_t size;
  };
  // No texgens: nothing is sampled whatever texCoord says; a coordinate past the texgens is coordinate 0.
  for (const Case& k : {Case{0, 3, 0, 0, 240}, Case{1, 5, 1, 4, 272}, Case{3, 2, 4, 4, 272}}) {
    gx::ShaderConfig c = MinimalShaderConfig();
    c.numTexGens = k.numTexGens;
    // Input 8 makes the stage read its texture; without such a read, texCoord and texMap would not
    // count as sampled.
    c.tevStages[0].colorA = 8;
    c.tevStages[0].texCoord = k.texCoord;
    c.tevStages[0].texMap = 2;
    const gx::ShaderInfo info = gx::build_shader_info(c);
    EXPECT_EQ(info.sampledTexCoords.to_ulong(), k.coords) << int{k.numTexGens};
    EXPECT_EQ(info.sampledTextures.to_ulong(), k.maps) << int{k.numTexGens};
    EXPECT_EQ(info.uniformSize, k.size) << int{k.numTexGens};
  }
}

TEST_F(ShaderInfoTest, OnlyAReadBeforeTheFirstWriteLoadsARegister) {
  gx::ShaderConfig c = MinimalShaderConfig();
  c.tevStages[0].colorA = 0;  // previous colour, not yet written
  gx::ShaderInfo info = gx::build_shader_info(c);
  EXPECT_EQ(info.loadsTevRegColor.to_ulong(), 1u);
  EXPECT_EQ(info.uniformSize, 256u);

  // Colour and alpha are tracked apart. Stage 1 finds the colour that stage 0 wrote, so nothing is
  // loaded for it. Bit 0 is the previous result, which puts register 1 at bit 2, mask 4. One
  // loaded register adds 16 bytes, as above.
  c = MinimalShaderConfig();
  c.numTevStages = 2;
  c.tevStages[1].colorA = 0;  // written by stage 0
  c.tevStages[1].alphaB = 2;  // register 1 alpha, never written
  info = gx::build_shader_info(c);
  EXPECT_TRUE(info.loadsTevRegColor.none());
  EXPECT_EQ(info.loadsTevRegAlpha.to_ulong(), 4u);
  EXPECT_EQ(info.uniformSize, 256u);
}

TEST_F(ShaderInfoTest, KonstantsChannelsAndLighting) {
  gx::ShaderConfig c = MinimalShaderConfig();
  gx::TevStage& s = c.tevStages[0];
  s.colorA = 14, s.kcSel = 29;  // kcolor 1 alpha
  s.alphaA = 6, s.kaSel = 19;   // kcolor 3 red
  s.colorB = 10, s.channel = 5;  // channel 1
  c.colorChannels[1] = {0, 0, 1, 1, 1, {}};  // lit, register ambient and material
  c.colorChannels[3] = {1, 0, 0, 2, 0, {}};  // unlit, vertex material
  const gx::ShaderInfo info = gx::build_shader_info(c);
  // The mask has a bit per konstant colour, whichever component is selected, so colours 1 and 3
  // give 0b1010.
  EXPECT_EQ(info.sampledKColors.to_ulong(), 0b1010u);
  EXPECT_EQ(info.sampledColorChannels.to_ulong(), 2u);
  EXPECT_TRUE(info.usesLighting);
  // Lighting adds 656 bytes, the two konstants 32, and channel 1's ambient and material registers
  // another 32. The unlit entry takes its material from the vertex and adds nothing.
  EXPECT_EQ(info.uniformSize, 240u + 656u + 2 * 16u + 2 * 16u);
}

TEST_F(ShaderInfoTest, IndirectStagesMatricesAndTextures) {
  gx::ShaderConfig c = MinimalShaderConfig();
  c.numTexGens = 2;
  c.numIndStages = 1;
  c.indStages[0] = {1, 5, 0, 0};
  c.tevStages[0].indStage = 0;
  c.tevStages[0].indMtx = 10;  // dynamic T matrix 1
  c.tevStages[0].texCoord = 0;
  const gx::ShaderInfo info = gx::build_shader_info(c);
  EXPECT_EQ(info.usedIndStages.to_ulong(), 1u);
  EXPECT_EQ(info.usedIndMtx.to_ulong(), 2u);
  // An indirect stage's map counts both as indirect and as sampled, so bit 5 appears in both
  // masks.
  EXPECT_EQ(info.indirectTextures.to_ulong(), 1u << 5);
  EXPECT_EQ(info.sampledTextures.to_ulong(), 1u << 5);
  EXPECT_EQ(info.sampledTexCoords.to_ulong(), 3u);  // the stage's own and the indirect stage's
  EXPECT_EQ(info.uniformSize, 240u + 96u + 16u + 2 * 16u);
}

TEST_F(ShaderInfoTest, SelectedTextureMatricesFollowTheCurrentMatrix) {
  gx::ShaderConfig c = MinimalShaderConfig();
  c.numTexGens = 2;
  // A texgen's matrix number is three times the matrix id: 33 / 3 = 11 and 6 / 3 = 2. The list
  // below starts with the current matrix and then runs by id, so texgen 1's matrix comes before
  // texgen 0's.
  c.texGens[0].mtx = 33;  // texture matrix 1, id 11
  c.texGens[1].mtx = 6;   // position matrix 2
  c.numTevStages = 2;
  c.tevStages[0].colorA = 8, c.tevStages[0].texCoord = 0, c.tevStages[0].texMap = 0;
  c.tevStages[1].colorA = 8, c.tevStages[1].texCoord = 1, c.tevStages[1].texMap = 0;
  const gx::ShaderInfo info = gx::build_shader_info(c);
  ASSERT_EQ(info.postexMtxCount, 3);
  EXPECT_EQ(info.postexMtxList[0], gx::kCurrentMatrix);
  EXPECT_EQ(info.postexMtxList[1], 2);
  EXPECT_EQ(info.postexMtxList[2], 11);
  EXPECT_EQ(info.postexMtxSlot[11], 2);
  // The current matrix is listed under its own marker and not as id 0, so id 0 has no slot.
  EXPECT_EQ(info.postexMtxSlot[0], gx::kNoMatrixSlot);
}

TEST_F(ShaderInfoTest, OrthographicFogWithoutAFunctionIsNoFog) {
  gx::ShaderConfig c = MinimalShaderConfig();
  // 8 is the orthographic bit with a function of zero. It is not zero itself, so comparing the
  // whole value with zero would wrongly turn fog on; 10 adds function 2.
  c.fogType = 8;
  EXPECT_FALSE(gx::build_shader_info(c).usesFog);
  c.fogType = 10;
  const gx::ShaderInfo info = gx::build_shader_info(c);
  EXPECT_TRUE(info.usesFog);
  EXPECT_EQ(info.uniformSize, 240u + 96u);
}

TEST_F(ShaderInfoTest, AnOutputRegisterPastThreeIsOutOfRange) {
  gx::ShaderConfig c = MinimalShaderConfig();
  c.tevStages[0].colorOutReg = 4;
  // The exception type matters: the state sweep test catches std::out_of_range from the analysis
  // as a valid refusal.
  EXPECT_THROW(gx::build_shader_info(c), std::out_of_range);
  c = MinimalShaderConfig();
  c.flags = 4;
  c.numTexGens = 1;
  c.texGens[0].postMtx = 30;  // below the post-transform matrices
  c.tevStages[0].colorA = 8, c.tevStages[0].texCoord = 0, c.tevStages[0].texMap = 0;
  EXPECT_THROW(gx::build_shader_info(c), std::out_of_range);
}

TEST_F(ShaderInfoTest, TheLargestBlockFitsTheUniformBinding) {
  gx::ShaderConfig largest;
  // The entry is found by name, so renaming it in the corpus leaves `largest` at its default
  // configuration.
  for (const ShaderCase& k : ShaderCorpus()) {
    if (k.name == "largest uniform block") largest = k.config;
  }
  EXPECT_EQ(gx::build_shader_info(largest).uniformSize, 3920u);
  // Sixteen-byte alignment leaves 3920 = 245 * 16 as it is, while 256 rounds it up to 16 * 256 =
  // 4096. TearDown puts the saved limit back.
  gfx::g_cachedLimits.minUniformBufferOffsetAlignment = 256;
  EXPECT_EQ(gx::build_shader_info(largest).uniformSize, 4096u);
  EXPECT_LE(4096u, gx::MaxUniformSize);
}
}  // namespace
}  // namespace tessera::testing
