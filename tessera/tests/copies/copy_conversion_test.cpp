// The GPU copy and palette conversions on the running device, read back and compared with values worked out by
// hand from the conversion rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "gpu_readback.h"
#include "renderer_session.h"
#include "tessera/copies/tex_copy_conv.h"
#include "tessera/copies/tex_palette_conv.h"
#include "tessera/decoding/gx_texture_format.h"

namespace tessera::gfx {
namespace {
// Tests write their parameters with WriteUniform, record one conversion inside RunEncoder and read
// the target back afterwards. The uniform block is a single shared slot, so only the parameters
// written last are in force.
class CopyConversionTest : public testing::RendererSession {
 protected:
  // One uniform block at the far end of the shared uniform buffer, which no frame of these tests reaches.
  static Range WriteUniform(const tex_copy_conv::UVTransform& block) {
    // Each call yields the same offset, 256 bytes before the region's end, so a later write
    // replaces the earlier block. A loop that changes parameters therefore has to write, run and
    // read back case by case.
    const Range range{static_cast<uint32_t>(kStagingRegionSizes[kUniformRegion] - 256), sizeof(block)};
    wgpuQueueWriteBuffer(webgpu::g_queue, g_uniformBuffer, range.offset, &block, sizeof(block));
    return range;
  }
  // The third group holds the row weights in 64ths: 0, 64, 0 takes the middle row at full weight
  // and leaves its neighbours out.
  static constexpr tex_copy_conv::UVTransform kWhole{{0, 0}, {1, 1}, {0, 64, 0, 0}, {0, 1, 0, 1}};
};

// rgba needs four bytes per pixel, so 1 x 3 takes 12. Callers pass temporaries, whose bytes are
// gone once the calling statement ends.
std::shared_ptr<TextureRef> Source(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  return new_static_texture_2d(width, height, 1, kGpuFormatData, {rgba.data(), rgba.size()}, false, "test source");
}

TEST_F(CopyConversionTest, EveryPipelineBuildsAndASecondInitialisationReplacesThem) {
  testing::ExpectNoValidationError([] {
    tex_copy_conv::initialize();
    tex_palette_conv::initialize();
  });
  // The lookup must still know a reduced format after the repeated initialisation.
  EXPECT_TRUE(tex_copy_conv::needs_conversion(GX_TF_Z24X8));
}

TEST_F(CopyConversionTest, ExactlyTheSeventeenReducedFormatsConvert) {
  const std::vector<uint32_t> converted{0, 1, 2, 3, 4, 17, 19, 22, 32, 34, 35, 39, 40, 41, 42, 43, 44};
  // Scanning the whole range makes an extra format fail just like a missing one: 17 must answer
  // true, while 18 must answer false.
  for (uint32_t format = 0; format < 70; ++format) {
    const bool expected = std::find(converted.begin(), converted.end(), format) != converted.end();
    EXPECT_EQ(tex_copy_conv::needs_conversion(format), expected) << format;
  }
}

// GB8 puts green in the three colour channels and blue in alpha, so {1, 2, 3, 4} reads back as {2,
// 2, 2, 3}. RGB565 keeps eight-bit colour and only forces alpha to 255: red 10 stays 10, where a
// cut to five bits would give 8.
TEST_F(CopyConversionTest, ColourFormatsReduceThePixel) {
  struct Case {
    uint32_t format;
    std::array<uint8_t, 4> in, out;
  };
  // I8: 0.257 + 0.504 + 0.098 + 16/255 of white is 235/255; of black 16/255. R4 of 128/255: floor(8.03) / 15.
  // quantize4(1.0) = 16/15 saturates to 255.
  const Case cases[] = {
      {GX_TF_I8, {255, 255, 255, 255}, {235, 235, 235, 235}},
      {GX_TF_I8, {0, 0, 0, 255}, {16, 16, 16, 16}},
      {GX_CTF_R4, {128, 0, 0, 0}, {136, 136, 136, 136}},
      {GX_CTF_R4, {255, 0, 0, 0}, {255, 255, 255, 255}},
      {GX_TF_IA4, {0, 0, 0, 128}, {17, 17, 17, 136}},  // intensity 16/255 -> floor(1.004) / 15
      {GX_CTF_GB8, {1, 2, 3, 4}, {2, 2, 2, 3}},
      {GX_CTF_A8, {1, 2, 3, 4}, {4, 4, 4, 4}},
      {GX_TF_RGB565, {10, 20, 30, 40}, {10, 20, 30, 255}},
  };
  // One write serves the whole loop, since the cases differ in format and pixel but not in mapping
  // or filter.
  const Range uniform = WriteUniform(kWhole);
  for (const Case& c : cases) {
    const auto source = Source(1, 1, {c.in.begin(), c.in.end()});
    const auto target = new_conv_texture(1, 1, c.format, "test target");
    testing::RunEncoder([&](WGPUCommandEncoder encoder) {
      tex_copy_conv::run(encoder, {c.format, source->sampledView, uniform, target, false, false});
    });
    const std::vector<uint8_t> pixels = testing::ReadTexture(*target);
    ASSERT_EQ(pixels.size(), 4u);
    // One step of tolerance allows for float rounding on the way to eight bits, yet still tells
    // neighbouring four-bit levels apart, which lie 17 steps from each other.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(pixels[i], c.out[i], 1) << format_as(c.format) << " " << i;
  }
}

TEST_F(CopyConversionTest, TheVerticalFilterWeighsThreeRowsIn64ths) {
  // Alpha is 77 in the source, so a value passed through cannot be mistaken for the forced 255.
  const auto source = Source(1, 3, {10, 10, 10, 77, 20, 20, 20, 77, 30, 30, 30, 77});
  const auto target = new_conv_texture(1, 3, GX_TF_RGBA8, "filtered");
  // The weights 21 + 22 + 21 add up to 64, so a uniform image would keep its brightness. The
  // middle row gives (10*21 + 20*22 + 30*21) / 64 = 20.
  const Range uniform = WriteUniform({{0, 0}, {1, 1}, {21, 22, 21, 1}, {1, 1, 0, 1}});
  testing::RunEncoder([&](WGPUCommandEncoder encoder) {
    // This goes through blit because run looks up a conversion pipeline, and RGBA8 has none.
    tex_copy_conv::blit(encoder, {GX_TF_RGBA8, source->sampledView, uniform, target, false, true});
  });
  const std::vector<uint8_t> pixels = testing::ReadTexture(*target);
  ASSERT_EQ(pixels.size(), 12u);
  // Rows above the first and below the last are the edge rows: (10*43 + 20*21) / 64 = 13, (20*21 + 30*43) / 64 = 26.
  const std::array<uint8_t, 3> expected{13, 20, 26};
  for (int row = 0; row < 3; ++row) {
    // The match is exact because the sum is cut, not rounded: the last row is 1710 / 64 = 26.7 and
    // must read 26.
    EXPECT_EQ(pixels[row * 4], expected[row]) << row;
    EXPECT_EQ(pixels[row * 4 + 3], 255) << row;  // alpha forced opaque, never filtered
  }
}

// A depth texture cleared to one value.
std::shared_ptr<TextureRef> DepthSource(float depth) {
  // The texture needs both usages: RenderAttachment for the clear below and TextureBinding for the
  // conversion that samples it later.
  auto ref = new_texture_ref(2, 2, 1, kGpuFormatData, WGPUTextureFormat_Depth32Float,
                             WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding, false, "depth");
  testing::RunEncoder([&](WGPUCommandEncoder encoder) {
    WGPURenderPassDepthStencilAttachment attachment = WGPU_RENDER_PASS_DEPTH_STENCIL_ATTACHMENT_INIT;
    attachment.view = ref->sampledView;
    // The pass draws nothing; its load operation alone fills the texture. Store is needed as well,
    // since a discarded result would leave nothing defined to sample.
    attachment.depthLoadOp = WGPULoadOp_Clear;
    attachment.depthStoreOp = WGPUStoreOp_Store;
    attachment.depthClearValue = depth;
    WGPURenderPassDescriptor pass = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
    pass.depthStencilAttachment = &attachment;
    WGPURenderPassEncoder encoderPass = wgpuCommandEncoderBeginRenderPass(encoder, &pass);
    // The pass has to end before the encoder can be finished; releasing the handle only drops the
    // reference.
    wgpuRenderPassEncoderEnd(encoderPass);
    wgpuRenderPassEncoderRelease(encoderPass);
  });
  return ref;
}

TEST_F(CopyConversionTest, DepthFormatsPickBytesOfTheGxZ) {
  struct Case {
    uint32_t format;
    float depth;
    float filter[4];
    std::array<uint8_t, 4> out;
  };
  // Depth 0 is Z 0xFFFFFF, 1 is 0, 0.5 is 0x800000. Weights 64+64+64 on bytes of 255: 765 cut to 9 bits = 253.
  const Case cases[] = {
      {GX_TF_Z24X8, 0.0f, {0, 64, 0, 0}, {255, 255, 255, 255}},
      {GX_TF_Z24X8, 1.0f, {0, 64, 0, 0}, {0, 0, 0, 255}},
      {GX_TF_Z8, 0.5f, {0, 64, 0, 0}, {128, 128, 128, 128}},
      {GX_TF_Z16, 0.5f, {0, 64, 0, 0}, {128, 128, 128, 255}},
      {GX_TF_Z24X8, 0.0f, {64, 64, 64, 1}, {253, 253, 253, 255}},
  };
  for (const Case& c : cases) {
    const auto source = DepthSource(c.depth);
    const auto target = new_conv_texture(2, 2, c.format, "depth target");
    // The weights differ between cases, so the block is rewritten each time. A queue write takes
    // effect before commands submitted after it, so the run below sees this case's values.
    const Range uniform = WriteUniform({{0, 0}, {1, 1}, {c.filter[0], c.filter[1], c.filter[2], c.filter[3]}, {0, 1, 0, 1}});
    testing::RunEncoder([&](WGPUCommandEncoder encoder) {
      tex_copy_conv::run(encoder, {c.format, source->sampledView, uniform, target, false, false});
    });
    const std::vector<uint8_t> pixels = testing::ReadTexture(*target);
    ASSERT_EQ(pixels.size(), 16u);
    // The source is uniform, so the first of the four pixels stands for the rest. No tolerance is
    // given, as 253 in place of 255 is the very difference the wrapping case looks for.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixels[i], c.out[i]) << format_as(c.format) << " " << i;
  }
}

TEST_F(CopyConversionTest, TheColourFilterSaturatesWhereTheDepthFilterWraps) {
  const auto source = Source(1, 1, {255, 255, 255, 255});
  const auto target = new_conv_texture(1, 1, GX_TF_RGBA8, "saturated");
  // These are the weights of the wrapping depth case: 255 * 192 / 64 = 765, which here clamps to
  // 255 instead of wrapping to 253.
  const Range uniform = WriteUniform({{0, 0}, {1, 1}, {64, 64, 64, 1}, {0, 1, 0, 1}});
  testing::RunEncoder([&](WGPUCommandEncoder encoder) {
    tex_copy_conv::blit(encoder, {GX_TF_RGBA8, source->sampledView, uniform, target, false, false});
  });
  EXPECT_EQ(testing::ReadTexture(*target), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST_F(CopyConversionTest, PaletteVariantsIndexByTheIntegerPartOfRed) {
  std::vector<uint8_t> entries;
  // Entry i is {i, 255 - i, 7, 255}, so the pixel read back names the entry that was picked: entry
  // 4 gives {4, 251, 7, 255}.
  for (uint32_t i = 0; i < 256; ++i) entries.insert(entries.end(), {uint8_t(i), uint8_t(255 - i), 7, 255});
  const auto palette = new_static_texture_2d(256, 1, 1, kGpuFormatData, {entries.data(), entries.size()}, false, "tlut");
  struct Case {
    uint8_t variant;
    uint8_t red;
    uint8_t entry;
  };
  // FromFloat4: 77/255 x 15 = 4.53 selects 4, not 5; 1.0 selects 15. FromFloat8: 1.0 selects 255.
  for (const Case& c : {Case{tex_palette_conv::FromFloat4, 77, 4}, Case{tex_palette_conv::FromFloat4, 255, 15},
                        Case{tex_palette_conv::FromFloat4, 0, 0}, Case{tex_palette_conv::FromFloat8, 255, 255},
                        Case{tex_palette_conv::FromFloat8, 0, 0}, Case{tex_palette_conv::FromFloat8, 100, 100}}) {
    // Only red carries the index; green and blue stay 0 and alpha stays 255 in all cases.
    const auto source = Source(1, 1, {c.red, 0, 0, 255});
    const auto target = new_conv_texture(1, 1, GX_TF_RGBA8, "palette target");
    testing::RunEncoder([&](WGPUCommandEncoder encoder) {
      tex_palette_conv::run(encoder, {c.variant, source, target, palette});
    });
    // An exact match also rules out a blend of neighbouring entries. Both variants share the
    // 256-entry palette, but FromFloat4 reaches no further than entry 15, even for red 255.
    EXPECT_EQ(testing::ReadTexture(*target), (std::vector<uint8_t>{c.entry, uint8_t(255 - c.entry), 7, 255}))
        << int(c.variant) << " " << int(c.red);
  }
}

}  // namespace
}  // namespace tessera::gfx
