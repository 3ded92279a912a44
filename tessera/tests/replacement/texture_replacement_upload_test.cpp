// Replacement textures uploaded on the running device: caching, side-file levels and block-compressed files.
#include <xxhash.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "png_fixture.h"
#include "renderer_session.h"
#include "replacement_support.h"
#include "tessera/replacement/dds_file.h"

namespace tessera::gfx::texture_replacement {
namespace {
namespace fs = std::filesystem;
using testing::Ramp;
using testing::ReplacementFolders;

class TextureReplacementUploadTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    if (IsSkipped()) return;
    wgpuDevicePushErrorScope(webgpu::g_device, WGPUErrorFilter_Validation);
  }
  void TearDown() override {
    if (!started_ || IsSkipped()) return;
    std::string message = "none";
    WGPUPopErrorScopeCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = [](WGPUPopErrorScopeStatus, WGPUErrorType type, WGPUStringView text, void* out, void*) {
      if (type != WGPUErrorType_NoError) *static_cast<std::string*>(out) = std::string(text.data, text.length);
    };
    callback.userdata1 = &message;
    WGPUFutureWaitInfo wait{wgpuDevicePopErrorScope(webgpu::g_device, callback), 0};
    EXPECT_EQ(wgpuInstanceWaitAny(webgpu::g_instance, 1, &wait, 5'000'000'000), WGPUWaitStatus_Success);
    EXPECT_EQ(message, "none");
  }
};

void WriteRgbPng(const fs::path& path, uint32_t width, uint32_t height) {
  testing::WritePng(path, {width, height, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(width * height * 3, 0x80)});
}

TEST_F(TextureReplacementUploadTest, APngReplacementIsUploadedOnceAndCached) {
  ReplacementFolders folders;
  const std::vector<uint8_t> texels = Ramp(32);
  WriteRgbPng(folders.replacements() / fmt::format("tex1_8x4_{:016x}_1.png", XXH64(texels.data(), 32, 0)), 32, 16);
  initialize();
  const GXTexObj_ object = folders.Object(8, 4, 1, texels);
  const auto first = find_replacement(object);
  ASSERT_TRUE(first && *first);
  const TextureRef& texture = **first;
  EXPECT_TRUE(texture.isReplacement);
  EXPECT_EQ(texture.format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(texture.size.width, 32u);
  EXPECT_EQ(texture.size.height, 16u);
  EXPECT_EQ(texture.mipCount, 1u);
  EXPECT_EQ(texture.gxFormat, kGpuFormatData);
  EXPECT_EQ(texture.attachmentView, nullptr);
  EXPECT_FALSE(texture.hasArbitraryMips);
  const auto second = find_replacement(object);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get(), first->get());
  EXPECT_TRUE(fs::is_empty(folders.dumps()));
}

TEST_F(TextureReplacementUploadTest, SideFileLevelsStopAtTheFirstWrongSize) {
  ReplacementFolders folders;
  const fs::path main = folders.replacements() / "tex1_64x32_$_14.png";
  WriteRgbPng(main, 256, 128);
  WriteRgbPng(folders.replacements() / "tex1_64x32_$_14_mip1.png", 128, 64);
  const fs::path wrong = folders.replacements() / "tex1_64x32_$_14_mip2.png";
  WriteRgbPng(wrong, 64, 64);
  WriteRgbPng(folders.replacements() / "tex1_64x32_$_14_mip3.png", 32, 16);
  initialize();
  EXPECT_EQ(folders.TakeMessages(), std::vector<std::string>{"Indexed 1 texture replacements"});
  const auto texture = find_replacement(folders.Object(64, 32, 14, Ramp(64 * 32 / 2)));
  ASSERT_TRUE(texture && *texture);
  EXPECT_EQ((*texture)->mipCount, 2u);
  EXPECT_EQ(folders.TakeMessages(),
            std::vector<std::string>{"texture_replacement: expected 64x32 for mip " + wrong.string() + ", got 64x64"});
}

TEST_F(TextureReplacementUploadTest, BlockCompressedFilesAreUploadedAsBcOrDecoded) {
  ReplacementFolders folders;
  // 8 x 8 DXT1 (four blocks of 8 bytes) for two different 8 x 4 I8 textures.
  std::vector<uint8_t> dds(128 + 32, 0);
  const auto put = [&dds](size_t at, uint32_t v) { std::memcpy(dds.data() + at, &v, 4); };
  put(0, 0x20534444);
  put(4, 124);
  put(12, 8);
  put(16, 8);
  put(76, 32);
  put(80, 0x4);
  put(84, 0x31545844);  // "DXT1"
  const std::vector<uint8_t> a = Ramp(32), b(32, 7);
  for (const auto& texels : {a, b}) {
    ASSERT_TRUE(dds::write_binary_file(
        folders.replacements() / fmt::format("tex1_8x4_{:016x}_1.dds", XXH64(texels.data(), 32, 0)),
        {dds.data(), dds.size()}));
  }
  initialize();
  const bool deviceHasBc = webgpu::g_bcTexturesSupported;
  const auto native = find_replacement(folders.Object(8, 4, 1, a));
  ASSERT_TRUE(native && *native);
  EXPECT_EQ((*native)->format, deviceHasBc ? WGPUTextureFormat_BC1RGBAUnorm : WGPUTextureFormat_RGBA8Unorm);
  webgpu::g_bcTexturesSupported = false;
  const auto decoded = find_replacement(folders.Object(8, 4, 1, b));
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_EQ((*decoded)->format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ((*decoded)->size.width, 8u);
}
}  // namespace
}  // namespace tessera::gfx::texture_replacement
