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

// Loads replacement files onto the session's WebGPU device and checks the textures or refusals
// that come back. The fixture pushes a validation error scope once the session is up and pops it
// in TearDown, so a wrong device call fails a test even if the lookup returned a texture. Each
// test writes its files, calls initialize() and then looks up an object whose texel hash, or a $
// in the file name, leads to the file. A lookup result has two layers, an optional and the
// reference in it, so tests check both before reading the texture.
class TextureReplacementUploadTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    // The session's SetUp may skip the test, and then no scope is pushed.
    if (IsSkipped()) return;
    wgpuDevicePushErrorScope(webgpu::g_device, WGPUErrorFilter_Validation);
  }
  void TearDown() override {
    if (!started_ || IsSkipped()) return;
    // Stays "none" unless an error arrives, so a failed comparison prints the validation text.
    std::string message = "none";
    WGPUPopErrorScopeCallbackInfo callback{};
    // The callback runs inside wgpuInstanceWaitAny, so `message` is filled in before it is
    // compared and is still alive when written.
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    // A lambda that goes to a C callback can't capture, so the string travels through userdata1.
    callback.callback = [](WGPUPopErrorScopeStatus, WGPUErrorType type, WGPUStringView text, void* out, void*) {
      if (type != WGPUErrorType_NoError) *static_cast<std::string*>(out) = std::string(text.data, text.length);
    };
    callback.userdata1 = &message;
    WGPUFutureWaitInfo wait{wgpuDevicePopErrorScope(webgpu::g_device, callback), 0};
    // The timeout is in nanoseconds: 5 seconds.
    EXPECT_EQ(wgpuInstanceWaitAny(webgpu::g_instance, 1, &wait, 5'000'000'000), WGPUWaitStatus_Success);
    EXPECT_EQ(message, "none");
  }
};

void WriteRgbPng(const fs::path& path, uint32_t width, uint32_t height) {
  // Three bytes a texel and no alpha, so the loader has to widen the data to reach RGBA8.
  testing::WritePng(path, {width, height, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(width * height * 3, 0x80)});
}

// A DDS file of width x height whose pixel format is fourCC, with `dx10Format` in a DX10 header when fourCC is
// "DX10", and `data` after the headers.
constexpr uint32_t kDxt1 = 0x31545844;  // "DXT1"
constexpr uint32_t kDx10 = 0x30315844;  // "DX10"

// The size of `data` is not checked against the rest, so the caller must work it out: 8 x 8 DXT1
// is 2 x 2 blocks of 8 bytes, 32 in all.
std::vector<uint8_t> DdsFile(uint32_t width, uint32_t height, uint32_t fourCC, uint32_t dx10Format,
                             const std::vector<uint8_t>& data) {
  // The DX10 header adds 20 bytes after the usual 128.
  const size_t headers = fourCC == kDx10 ? 148 : 128;
  // Fields that are not put below stay zero.
  std::vector<uint8_t> dds(headers, 0);
  const auto put = [&dds](size_t at, uint32_t v) { std::memcpy(dds.data() + at, &v, 4); };
  put(0, 0x20534444);
  put(4, 124);
  // Height comes before width in the DDS header.
  put(12, height);
  put(16, width);
  put(76, 32);
  put(80, 0x4);
  put(84, fourCC);
  if (headers == 148) {
    put(128, dx10Format);
    put(132, 3);  // a 2D texture
    put(140, 1);  // one array layer
  }
  dds.insert(dds.end(), data.begin(), data.end());
  return dds;
}

TEST_F(TextureReplacementUploadTest, APngReplacementIsUploadedOnceAndCached) {
  ReplacementFolders folders;
  const std::vector<uint8_t> texels = Ramp(32);
  // The name carries the game texture's 8 x 4, while the image is 32 x 16: a replacement may be
  // larger than what it replaces.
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
  // The same pointer shows that the second lookup gave back the cached texture instead of
  // uploading again.
  EXPECT_EQ(second->get(), first->get());
  // A texture with a replacement counts as found and is not dumped.
  EXPECT_TRUE(fs::is_empty(folders.dumps()));
}

TEST_F(TextureReplacementUploadTest, SideFileLevelsStopAtTheFirstWrongSize) {
  ReplacementFolders folders;
  const fs::path main = folders.replacements() / "tex1_64x32_$_14.png";
  WriteRgbPng(main, 256, 128);
  WriteRgbPng(folders.replacements() / "tex1_64x32_$_14_mip1.png", 128, 64);
  const fs::path wrong = folders.replacements() / "tex1_64x32_$_14_mip2.png";
  // Level 2 of 256 x 128 has to be 256 / 4 by 128 / 4, that is 64 x 32, so this height is wrong.
  WriteRgbPng(wrong, 64, 64);
  // This level has the right size, 32 x 16, but must go unused because the chain ends at level 2.
  WriteRgbPng(folders.replacements() / "tex1_64x32_$_14_mip3.png", 32, 16);
  initialize();
  EXPECT_EQ(folders.TakeMessages(), std::vector<std::string>{"Indexed 1 texture replacements"});
  // Format 14 takes half a byte a texel: 64 x 32 / 2 is 1024 bytes.
  const auto texture = find_replacement(folders.Object(64, 32, 14, Ramp(64 * 32 / 2)));
  ASSERT_TRUE(texture && *texture);
  // The main image and _mip1.
  EXPECT_EQ((*texture)->mipCount, 2u);
  EXPECT_EQ(folders.TakeMessages(),
            std::vector<std::string>{"texture_replacement: expected 64x32 for mip " + wrong.string() + ", got 64x64"});
}

TEST_F(TextureReplacementUploadTest, BlockCompressedFilesAreUploadedAsBcOrDecoded) {
  ReplacementFolders folders;
  // 8 x 8 DXT1 (four blocks of 8 bytes) for two different 8 x 4 I8 textures.
  const std::vector<uint8_t> dds = DdsFile(8, 8, kDxt1, 0, std::vector<uint8_t>(32, 0));
  // The two contents hash differently, so each lookup below loads its own file and neither is
  // served from the other's cache entry.
  const std::vector<uint8_t> a = Ramp(32), b(32, 7);
  for (const auto& texels : {a, b}) {
    ASSERT_TRUE(dds::write_binary_file(
        folders.replacements() / fmt::format("tex1_8x4_{:016x}_1.dds", XXH64(texels.data(), 32, 0)),
        {dds.data(), dds.size()}));
  }
  initialize();
  // Read before the test overwrites the flag further down.
  const bool deviceHasBc = webgpu::g_bcTexturesSupported;
  const auto native = find_replacement(folders.Object(8, 4, 1, a));
  ASSERT_TRUE(native && *native);
  EXPECT_EQ((*native)->format, deviceHasBc ? WGPUTextureFormat_BC1RGBAUnorm : WGPUTextureFormat_RGBA8Unorm);
  // Changed after initialize() and the first lookup, so the second load has to look at the flag
  // anew and decode the blocks to RGBA8.
  webgpu::g_bcTexturesSupported = false;
  const auto decoded = find_replacement(folders.Object(8, 4, 1, b));
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_EQ((*decoded)->format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ((*decoded)->size.width, 8u);
}

TEST_F(TextureReplacementUploadTest, BlockCompressedFilesThatAreNotWholeBlocksAreDecodedOrRefused) {
  ReplacementFolders folders;
  const std::vector<uint8_t> a = Ramp(32), b(32, 9);
  // 5 x 5 texels: two by two blocks of DXT1 (8 bytes each) and of BC7 (16 bytes each).
  const std::vector<uint8_t> dxt1 = DdsFile(5, 5, kDxt1, 0, std::vector<uint8_t>(32, 0x11));
  const std::vector<uint8_t> bc7 = DdsFile(5, 5, kDx10, 98, std::vector<uint8_t>(64, 0x22));
  const auto name = [&](const std::vector<uint8_t>& texels) {
    return folders.replacements() / fmt::format("tex1_8x4_{:016x}_1.dds", XXH64(texels.data(), 32, 0));
  };
  ASSERT_TRUE(dds::write_binary_file(name(a), {dxt1.data(), dxt1.size()}));
  ASSERT_TRUE(dds::write_binary_file(name(b), {bc7.data(), bc7.size()}));
  initialize();
  folders.TakeMessages();
  const auto decoded = find_replacement(folders.Object(8, 4, 1, a));
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_EQ((*decoded)->format, WGPUTextureFormat_RGBA8Unorm);
  // The decoded texture keeps the 5 x 5 of the header and is not rounded up to the 8 x 8 that the
  // blocks cover.
  EXPECT_EQ((*decoded)->size.width, 5u);
  EXPECT_EQ((*decoded)->size.height, 5u);
  // BC7 has no decoding to fall back on here, so the same odd size that DXT1 gets past ends in a
  // refusal.
  const auto refused = find_replacement(folders.Object(8, 4, 1, b));
  // Passes for an empty optional as well as for one that holds a null reference.
  EXPECT_FALSE(refused && *refused);
  EXPECT_EQ(folders.TakeMessages(),
            std::vector<std::string>{"texture_replacement: failed to load texture " + name(b).string() +
                                     " due to unsupported format: " +
                                     std::to_string(static_cast<uint32_t>(WGPUTextureFormat_BC7RGBAUnorm)) +
                                     " (its size is not a multiple of 4)"});
}

TEST_F(TextureReplacementUploadTest, ALevelLargerThanTheDeviceTakesIsRefused) {
  ReplacementFolders folders;
  const std::vector<uint8_t> texels = Ramp(32);
  const fs::path file = folders.replacements() / fmt::format("tex1_8x4_{:016x}_1.png", XXH64(texels.data(), 32, 0));
  // 8192 x 8200 RGBA8 is 268,697,600 bytes, past the 256 MiB a device takes in one buffer by default.
  testing::WritePng(file, {8192, 8200, PNG_COLOR_TYPE_GRAY, 8, std::vector<uint8_t>(8192 * 8200, 0x40)});
  initialize();
  folders.TakeMessages();
  WGPULimits limits = WGPU_LIMITS_INIT;
  // The expected message quotes the device's own limit, so it is asked for and not written in.
  ASSERT_EQ(wgpuDeviceGetLimits(webgpu::g_device, &limits), WGPUStatus_Success);
  if (limits.maxBufferSize >= 268697600u) GTEST_SKIP() << "this device takes buffers of " << limits.maxBufferSize;
  const auto refused = find_replacement(folders.Object(8, 4, 1, texels));
  EXPECT_FALSE(refused && *refused);
  EXPECT_EQ(folders.TakeMessages(),
            std::vector<std::string>{"texture_replacement: failed to load texture " + file.string() +
                                     ": 8192x8200 takes 268697600 bytes, more than the device's " +
                                     std::to_string(limits.maxBufferSize)});
}
}  // namespace
}  // namespace tessera::gfx::texture_replacement
