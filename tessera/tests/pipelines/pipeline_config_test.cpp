/*
 * Pins down the bytes of a pipeline configuration, the component sizes behind vertex layouts and
 * the printed names of GX enums. Configurations are hashed and stored as raw bytes, so a moved
 * field, a changed default or an unset padding byte would change their handles. The layout tests
 * therefore read by numeric offset instead of by member, and compare whole records with memcmp.
 * The remaining tests call small lookup functions and formatters with ordinary, boundary and
 * unsupported values.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tessera/pipelines/pipeline.h"
#include "tessera/pipelines/pipeline_handle.h"

namespace tessera::gx {
namespace {
// Copies the bytes out, which is valid at any alignment and for any trivially copyable type. The
// caller keeps offset + sizeof(T) within the record.
template <typename T>
T At(const PipelineConfig& config, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&config) + offset, sizeof(T));
  return value;
}

TEST(PipelineConfigLayout, DefaultBytesAtTheirOffsets) {
  const PipelineConfig config;
  EXPECT_EQ(At<uint32_t>(config, 0), 19u);
  EXPECT_EQ(At<uint32_t>(config, 4), 1u);
  const uint8_t absent[8] = {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00};
  // The shader part starts at byte 8 and its 26 attributes, 8 bytes each, start 8 bytes further
  // on. They end at 16 + 208 = 224, where the table checked next begins.
  for (size_t a = 0; a < 26; ++a) {
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&config) + 8 + 8 + 8 * a, absent, 8), 0) << a;
  }
  for (uint32_t t = 0; t < 4; ++t) {
    // Every row holds 0, 1, 2, 3. Row 2, column 1 is at 8 + 216 + 32 + 4 = 260 and must be 1.
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(At<uint32_t>(config, 8 + 216 + 16 * t + 4 * c), c);
  }
  // A stage past the first also checks the stage size of 132 bytes: stage 3 starts at 8 + 280 +
  // 396 = 684.
  const size_t stage = 8 + 280 + 132 * 3;
  EXPECT_EQ(At<uint32_t>(config, stage + 12), 15u);   // colorD
  EXPECT_EQ(At<uint32_t>(config, stage + 28), 7u);    // alphaD
  // The four-byte read takes in the flag and its padding, so it equals 1 only if the padding is
  // zero.
  EXPECT_EQ(At<uint32_t>(config, stage + 48), 1u);    // colorClamp and its padding
  EXPECT_EQ(At<uint32_t>(config, stage + 68), 1u);    // alphaClamp and its padding
  EXPECT_EQ(At<uint32_t>(config, stage + 80), 0xFFu); // texCoord
  EXPECT_EQ(At<uint32_t>(config, stage + 88), 0xFFu); // channel
  EXPECT_EQ(At<uint32_t>(config, stage + 128), 0u);   // flags and padding
  EXPECT_EQ(At<uint32_t>(config, 8 + 2396 + 12), 2u); // attnFn of channel 0
  // Index 7 is the last texgen. With 20 bytes each, the array ends at 8 + 2476 + 160 = 2644, which
  // is the 8 + 2636 read below.
  EXPECT_EQ(At<uint32_t>(config, 8 + 2476 + 20 * 7 + 4), 21u);  // texgen src
  EXPECT_EQ(At<uint32_t>(config, 8 + 2476 + 20 * 7 + 16), 0u);  // flags and padding
  EXPECT_EQ(At<uint32_t>(config, 8 + 2636), 7u);
  EXPECT_EQ(At<uint32_t>(config, 8 + 2636 + 12), 7u);
  for (size_t offset = 2732; offset < 2768; offset += 4) EXPECT_EQ(At<uint32_t>(config, offset), 0u) << offset;
}

TEST(PipelineConfigLayout, AFixedConfigurationHasTheSameBytesAndHandleInEveryRun) {
  // Garbage under the record first: the constructor must leave no byte to chance.
  alignas(PipelineConfig) uint8_t storage[sizeof(PipelineConfig)];
  std::memset(storage, 0xA5, sizeof storage);
  // No parentheses after the type: value-initialisation could zero the memory first and hide a
  // byte that the constructor leaves unset. The object lives in a local array, so it is not
  // deleted.
  auto* config = new (storage) PipelineConfig;
  config->shaderConfig.numTevStages = 1;
  config->depthFunc = 3;
  config->cullMode = 2;
  config->blendSrcFactor = 4;
  config->blendDstFactor = 5;
  const PipelineConfig fresh = [] {
    PipelineConfig c;
    c.shaderConfig.numTevStages = 1;
    c.depthFunc = 3;
    c.cullMode = 2;
    c.blendSrcFactor = 4;
    c.blendDstFactor = 5;
    return c;
  }();
  // Covers padding as well, where the 0xA5 fill would still show.
  EXPECT_EQ(std::memcmp(config, &fresh, sizeof(PipelineConfig)), 0);
  // The stored pipeline cache keys on this value: a change needs a new configuration version.
  EXPECT_EQ(gfx::pipeline_handle(gfx::ShaderType::Gx, *config), 0x572ffe86d9e3eee4ull);
}


// The same enum value means different things by attribute. A matrix index is one byte whatever
// type is passed, and GX_POS_XY counts as one component for a texture coordinate. Three normal
// vectors of three components make 9.
TEST(ComponentSizes, ByAttributeAndType) {
  EXPECT_EQ(comp_type_size(GX_VA_TEX0MTXIDX, GX_F32), 1);
  EXPECT_EQ(comp_type_size(GX_VA_CLR0, static_cast<GXCompType>(3)), 2);  // RGBA4
  EXPECT_EQ(comp_type_size(GX_VA_CLR1, GX_RGBA8), 4);
  EXPECT_EQ(comp_type_size(GX_VA_POS, GX_S16), 2);
  EXPECT_EQ(comp_cnt_count(GX_VA_POS, GX_POS_XYZ), 3);
  EXPECT_EQ(comp_cnt_count(GX_VA_NRM, GX_NRM_NBT3), 9);
  EXPECT_EQ(comp_cnt_count(GX_VA_TEX7, GX_POS_XY), 1);
  EXPECT_EQ(comp_cnt_count(GX_VA_CLR0, GX_NRM_NBT3), 1);
}

TEST(ComponentSizesDeathTest, UnsupportedColourFormatIsFatal) {
  // GoogleTest runs the call in a child process, so its abort does not end the test run, and
  // matches the message against that process's error output.
  EXPECT_DEATH(comp_type_size(GX_VA_CLR0, static_cast<GXCompType>(6)), "comp_type_size: Unsupported component type");
}

TEST(GxEnumNames, FormatWithTheirSdkNamesAndHonourWidth) {
  EXPECT_EQ(fmt::format("{}", GX_VA_TEX0MTXIDX), "GX_VA_TEX0MTXIDX");
  EXPECT_EQ(fmt::format("{}", static_cast<GXAttr>(20)), "GX_VA_TEX7");
  EXPECT_EQ(fmt::format("{}", GX_VA_NBT), "GX_VA_NBT");
  // A value without an enumerator prints as the type's name and the number.
  EXPECT_EQ(fmt::format("{}", static_cast<GXAttr>(40)), "GXAttr(40)");
  // Nine characters padded to twelve, so the width applies to the whole name.
  EXPECT_EQ(fmt::format("{:>12}", GX_VA_POS), "   GX_VA_POS");
  EXPECT_EQ(fmt::format("{}", GX_RGBA8), "GX_RGBA8");
  EXPECT_EQ(fmt::format("{}", static_cast<GXCompType>(9)), "GXCompType(9)");
  EXPECT_EQ(fmt::format("{}", GX_NRM_NBT3), "GX_NRM_NBT3");
  EXPECT_EQ(fmt::format("{:<12}|", GX_INDEX8), "GX_INDEX8   |");
  EXPECT_EQ(fmt::format("{}", static_cast<GXAttrType>(4)), "GXAttrType(4)");
}
}  // namespace
}  // namespace tessera::gx
