/*
 * Checks the byte size of textures with their mip levels, the GPU format chosen for a GX format,
 * and the clamping of mip counts with its warning. Sizes and clamps are table tests; the clamp
 * test also captures the log, because a changed count must be reported and an unchanged one must
 * stay silent.
 */
#include <gtest/gtest.h>

#include "log_capture.h"
#include "tessera/frame/texture.h"

namespace tessera::gfx {
namespace {
struct SizeCase {
  WGPUTextureFormat format;
  uint32_t width;
  uint32_t height;
  uint32_t mipCount;
  uint64_t bytes;
};

class TextureSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TextureSizeTest, SumsWholeBlocksPerLevel) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(calc_texture_size(c.format, c.width, c.height, c.mipCount), c.bytes);
}

// Each level halves both sides, rounding down but never below 1, and is then counted in whole
// blocks. BC3 at 6x6 needs two blocks each way, so 4 x 16 bytes; R16Sint at 5x3 is 30 bytes, then
// 2x1 is 4. No levels give 0 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, TextureSizeTest,
    ::testing::Values(SizeCase{WGPUTextureFormat_RGBA8Unorm, 64, 32, 7, 8192 + 2048 + 512 + 128 + 32 + 8 + 4},
                      // 8x8, 4x4, then 2x2 and 1x1 each as one whole 4x4 block of 8 bytes.
                      SizeCase{WGPUTextureFormat_BC1RGBAUnorm, 8, 8, 4, 32 + 8 + 8 + 8},
                      SizeCase{WGPUTextureFormat_BC3RGBAUnorm, 6, 6, 1, 4 * 16},
                      SizeCase{WGPUTextureFormat_BC7RGBAUnorm, 16, 4, 3, 64 + 32 + 16},
                      SizeCase{WGPUTextureFormat_BC5RGUnorm, 1, 1, 1, 16},
                      SizeCase{WGPUTextureFormat_R16Sint, 5, 3, 2, 30 + 4},
                      SizeCase{WGPUTextureFormat_R8Unorm, 3, 9, 1, 27},
                      SizeCase{WGPUTextureFormat_RG8Unorm, 2, 2, 2, 8 + 2},
                      SizeCase{WGPUTextureFormat_R32Float, 1, 4, 3, 16 + 8 + 4},
                      SizeCase{WGPUTextureFormat_BGRA8Unorm, 4, 4, 0, 0}));

TEST(TextureFormatTest, BlockTable) {
  const FormatInfo bc1 = format_info(WGPUTextureFormat_BC1RGBAUnorm);
  EXPECT_EQ(bc1.blockWidth, 4);
  EXPECT_EQ(bc1.blockHeight, 4);
  // Bytes for a whole 4x4 block, not for a pixel.
  EXPECT_EQ(bc1.blockSize, 8);
  EXPECT_TRUE(bc1.compressed);
  EXPECT_FALSE(format_info(WGPUTextureFormat_RGBA8Unorm).compressed);
}

TEST(TextureFormatTest, PaletteIndicesAreSignedShorts) {
  // Even the narrower C4 indices take 16 bits each on the GPU, so one format serves all three
  // palette types.
  EXPECT_EQ(gpu_format_for_gx(8), WGPUTextureFormat_R16Sint);    // C4
  EXPECT_EQ(gpu_format_for_gx(9), WGPUTextureFormat_R16Sint);    // C8
  EXPECT_EQ(gpu_format_for_gx(10), WGPUTextureFormat_R16Sint);   // C14X2
  EXPECT_EQ(gpu_format_for_gx(1), WGPUTextureFormat_RGBA8Unorm);  // I8
  EXPECT_EQ(gpu_format_for_gx(14), WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(gpu_format_for_gx(kGpuFormatData), WGPUTextureFormat_RGBA8Unorm);
}

struct MipCase {
  uint32_t width;
  uint32_t height;
  uint32_t requested;
  uint32_t result;
  const char* warning;  // null: none
};

class MipClampTest : public ::testing::TestWithParam<MipCase> {};

TEST_P(MipClampTest, ClampsAndWarnsOnChange) {
  const MipCase& c = GetParam();
  // Must exist before the call, since it collects the lines logged during its lifetime.
  testing::ScopedLogCapture capture;
  EXPECT_EQ(clamp_mip_count(c.width, c.height, c.requested, "tex"), c.result);
  if (c.warning == nullptr) {
    EXPECT_TRUE(capture.lines().empty());
  } else {
    // An assertion that stops the test, because the lines below read element 0.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].message, c.warning);
    EXPECT_EQ(capture.lines()[0].level, LOG_WARNING);
  }
}

// The longer side sets the limit, one level more than it can be halved: 64 allows 7 and 3 allows
// 2. The lower limit is 1, so a request for 0 is raised and warned about as well.
INSTANTIATE_TEST_SUITE_P(Table, MipClampTest,
                         ::testing::Values(MipCase{64, 32, 8, 7, "tex: clamping mip count 8 to 7 for 64x32 texture"},
                                           MipCase{64, 32, 7, 7, nullptr}, MipCase{64, 32, 3, 3, nullptr},
                                           MipCase{16, 16, 0, 1, "tex: clamping mip count 0 to 1 for 16x16 texture"},
                                           MipCase{1, 1, 2, 1, "tex: clamping mip count 2 to 1 for 1x1 texture"},
                                           MipCase{3, 1, 2, 2, nullptr}));
}  // namespace
}  // namespace tessera::gfx
