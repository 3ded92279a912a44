// Texture creation and upload on the running device.
#include <gtest/gtest.h>

#include <vector>

#include "renderer_session.h"
#include "tessera/frame/texture.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gfx {
namespace {
// The functions under test create real WebGPU textures and views, so each test needs the live
// device of the session.
class TextureUploadTest : public testing::RendererSession {};

// Keeps the text of every captured line in order, so comparing the whole list fails on an extra
// message as well as on a missing one.
const std::vector<std::string> Messages() {
  std::vector<std::string> messages;
  for (const testing::LogLine& line : testing::CapturedLines()) messages.push_back(line.message);
  return messages;
}

TEST_F(TextureUploadTest, SurplusDataIsReportedUnlessTheLengthIsUnknown) {
  const std::vector<uint8_t> data(100, 0x7F);
  // A 4x4 level at 4 bytes per texel takes 64 bytes, so 36 of the 100 are left over. They are
  // reported, yet the texture is still made.
  const auto ref = new_static_texture_2d(4, 4, 1, kGpuFormatData, {data.data(), data.size()}, false, "surplus");
  EXPECT_EQ(ref->format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(ref->attachmentView, nullptr);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"new_static_texture_2d[surplus]: texture used 64 bytes, but given "
                                                  "100 bytes"}));
  // Without this the line from the first call would still be in the list checked below.
  testing::CapturedLines().clear();
  new_static_texture_2d(4, 4, 1, kGpuFormatData, {data.data(), kUnknownLength}, false, "unknown");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(TextureUploadTest, ShortDataStopsAtTheLevelThatDoesNotFit) {
  // The levels 4x4, 2x2 and 1x1 take 64, 16 and 4 bytes, 84 together. With 82 the first two fit
  // and the last is 2 bytes short.
  const std::vector<uint8_t> data(64 + 16 + 2, 0);
  const auto ref = new_static_texture_2d(4, 4, 3, kGpuFormatData, {data.data(), data.size()}, false, "short");
  // The level count stays as requested even though level 2 received no data.
  EXPECT_EQ(ref->mipCount, 3u);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"new_static_texture_2d[short]: stopping at mip 2: expected at "
                                                  "least 84 bytes, got 82"}));
  testing::CapturedLines().clear();
  write_texture(*ref, {data.data(), 10});
  EXPECT_EQ(Messages(), (std::vector<std::string>{"write_texture: stopping at mip 0: expected at least 64 bytes, got 10"}));
}

TEST_F(TextureUploadTest, GxDataIsUploadedConvertedAndNeverReadWithoutALength) {
  // Format 1 takes one byte per texel here, so 8x4 needs exactly these 32 bytes, while the texture
  // made from them is RGBA8.
  const std::vector<uint8_t> data(32, 0x40);
  const auto ref = new_static_texture_2d(8, 4, 1, 1, {data.data(), data.size()}, false, "i8");
  EXPECT_EQ(ref->format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_TRUE(Messages().empty());
  const auto palette = new_static_texture_2d(16, 1, 1, 5, {data.data(), data.size()}, true, "tlut");
  EXPECT_TRUE(Messages().empty());
  // Conversion refuses first, then the upload refuses the unconverted bytes, which gives the two
  // lines in this order.
  new_static_texture_2d(8, 4, 1, 1, {data.data(), kUnknownLength}, false, "unbounded");
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "convert_texture: data of unknown length for 8x4 texture with 1 mip levels (expected 32 bytes)",
                "new_static_texture_2d[unbounded]: not uploading unconverted GX format 1 data of unknown length"}));
}

TEST_F(TextureUploadTest, PaletteIndexTexturesAreSignedShortsAndTargetsHaveAttachmentViews) {
  // Format 9 keeps integer indices in the texture, where format 1 becomes colour.
  EXPECT_EQ(new_dynamic_texture_2d(8, 8, 1, 9, "c8")->format, WGPUTextureFormat_R16Sint);
  EXPECT_EQ(new_dynamic_texture_2d(8, 8, 1, 1, "i8")->format, WGPUTextureFormat_RGBA8Unorm);
  const auto render = new_render_texture(16, 8, 6, "render");
  EXPECT_NE(render->attachmentView, nullptr);
  EXPECT_EQ(render->attachmentView, render->sampledView);
  // The format comes from the surface configuration, not from the 6 passed in.
  EXPECT_EQ(render->format, webgpu::g_graphicsConfig.surfaceConfig.format);
  const auto conv = new_conv_texture(16, 8, 8, "conv");
  EXPECT_NE(conv->attachmentView, nullptr);
  EXPECT_EQ(conv->format, WGPUTextureFormat_R16Sint);
  // A level count of zero is raised to one.
  const auto clamped = new_dynamic_texture_2d(16, 16, 0, 6, "zero");
  EXPECT_EQ(clamped->mipCount, 1u);
}
}  // namespace
}  // namespace tessera::gfx
