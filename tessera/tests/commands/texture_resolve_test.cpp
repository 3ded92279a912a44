// Sampled texture resolution on a real device: cache hits, revalidation after GXInvalidateTexAll, texture copies
// bound at their destination, palette conversions of copies, and the display copy as the presented picture.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "frame_capture_support.h"
#include "renderer_session.h"
#include "tessera/commands/texture_resolve.h"
#include "tessera/copies/copy_textures.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/offscreen.h"
#include "tessera/frame/render_pass.h"
#include "tessera/frame/render_target_size.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gx/gx_copy.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/render_target_mapping.h"
#include "tessera/shaders/shader.h"
#include "tessera/textures/GXTexture.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::gx {
namespace {
using testing::ExpectUniformCapture;

// Guest memory of the tests: texels, a copy destination and a palette, registered as one region.
struct GuestMemory {
  alignas(32) std::array<uint8_t, 4096> texels{};
  alignas(32) std::array<uint8_t, 4096> copyDestination{};
  alignas(32) std::array<uint8_t, 512> palette{};
};
GuestMemory g_memory;

uint64_t sGeneration = 1;
uint64_t TestGeneration(uintptr_t, uint64_t) { return sGeneration; }

// The validation errors of the scope pushed last, as one text (empty when there were none).
std::string PopValidationErrors() {
  std::string errors;
  WGPUPopErrorScopeCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPUPopErrorScopeStatus, WGPUErrorType type, WGPUStringView message, void* out, void*) {
    if (type != WGPUErrorType_NoError) *static_cast<std::string*>(out) = std::string(message.data, message.length);
  };
  callback.userdata1 = &errors;
  WGPUFutureWaitInfo wait{wgpuDevicePopErrorScope(webgpu::g_device, callback), 0};
  EXPECT_EQ(wgpuInstanceWaitAny(webgpu::g_instance, 1, &wait, 5'000'000'000), WGPUWaitStatus_Success);
  return errors;
}

class TextureResolveTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    wgpuDevicePushErrorScope(webgpu::g_device, WGPUErrorFilter_Validation);
    scoped_ = true;
    register_host_range(&g_memory, sizeof(g_memory));
    // What GXInit in another test may have left: a vertical copy filter (a filtered blit), no alpha writes and
    // its grey clear colour.
    g_gxState.copyVerticalFilterEnabled = 0;
    g_gxState.clearColor = {0, 0, 0, 1};
    g_gxState.alphaUpdate = true;
    g_gxState.pixelFormat = 0;
    g_gxState.viewportPolicy = 0;
    clear_texture_caches();
    clear_copy_texture_cache();
    for (gfx::TextureBind& bind : g_gxState.textures) bind = {};
  }
  void TearDown() override {
    if (scoped_) {
      EXPECT_EQ(PopValidationErrors(), "");
    }
    g_guestWriteGenerationHook = nullptr;
    clear_texture_caches();
    clear_copy_texture_cache();
    for (gfx::TextureBind& bind : g_gxState.textures) bind = {};
    for (GXTexObj_& map : g_gxState.texMaps) map = default_tex_map();
    for (TlutState& tlut : g_gxState.tluts) tlut = {};
    clear_host_ranges();
  }

  // The map as the command processor leaves it after GXLoadTexObj.
  static void Load(uint32_t map, const void* data, uint32_t width, uint32_t height, uint32_t format,
                   uint32_t tlut = 0) {
    GXTexObj_ obj;
    if (gfx::is_palette_index_format(format)) {
      GXInitTexObjCI(&obj, data, width, height, format, 0, 0, false, tlut);
    } else {
      GXInitTexObj(&obj, data, width, height, format, 0, 0, false);
    }
    g_gxState.texMaps[map] = obj;
  }
  static void Resolve(uint32_t mask) {
    ShaderInfo info{};
    info.sampledTextures = mask;
    std::lock_guard gpu(renderer_gpu_mutex());
    resolve_sampled_textures(info);
  }
  static void CopyTex(void* destination, uint16_t size, uint32_t format) {
    std::lock_guard gpu(renderer_gpu_mutex());
    GXSetTexCopySrc(0, 0, size, size);
    GXSetTexCopyDst(size, size, format, false);
    GXCopyTex(destination, false);
  }
  TextureCaches& c = texture_caches();
  bool scoped_ = false;
};

TEST_F(TextureResolveTest, ASecondIdenticalResolveCreatesNoTexture) {
  Load(0, g_memory.texels.data(), 8, 8, 6);
  Resolve(1);
  const auto first = get_texture(0).texture;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size.width, 8u);
  EXPECT_EQ(get_texture(0).texObj.format, 6u) << "the bound texture's GX format";
  EXPECT_EQ(c.staticTextureSourceCache.size(), 1u);
  Resolve(1);
  EXPECT_EQ(get_texture(0).texture, first);

  // Another wrap mode reaches the binding's record, not the texture.
  GXInitTexObjWrapMode(&g_gxState.texMaps[0], 1, 1);
  Resolve(1);
  EXPECT_EQ(get_texture(0).texture, first);
  EXPECT_EQ(get_texture(0).texObj.mode0 & 0xF, 5u);
  EXPECT_EQ(c.staticTextureSourceCache.size(), 1u);

  // The same data through another object of the same source shares the texture.
  Load(3, g_memory.texels.data(), 8, 8, 6);
  Resolve(1 << 3);
  EXPECT_EQ(get_texture(3).texture, first);
  EXPECT_EQ(get_texture(1).texture, nullptr) << "maps that are not sampled are left alone";
}

TEST_F(TextureResolveTest, AfterInvalidationUnchangedBytesKeepTheTextureAndChangedBytesUploadAgain) {
  g_memory.texels.fill(0x40);
  Load(0, g_memory.texels.data(), 8, 8, 6);
  Resolve(1);
  const auto first = get_texture(0).texture;
  invalidate_static_texture_cache();
  Resolve(1);
  EXPECT_EQ(get_texture(0).texture, first) << "same bytes: the content hash confirms the texture";

  g_memory.texels[5] = 0x41;
  invalidate_static_texture_cache();
  Resolve(1);
  const auto second = get_texture(0).texture;
  EXPECT_NE(second, first);
  EXPECT_EQ(c.staticTextureSourceCache.size(), 1u) << "the stale source entry was replaced";
}

TEST_F(TextureResolveTest, AnUnchangedGuestWriteGenerationSkipsTheContentHash) {
  g_guestWriteGenerationHook = TestGeneration;
  sGeneration = 7;
  Load(0, g_memory.texels.data(), 8, 8, 6);
  Resolve(1);
  const auto first = get_texture(0).texture;
  // A write the generation did not see is not looked for.
  g_memory.texels[0] ^= 0xFF;
  invalidate_static_texture_cache();
  Resolve(1);
  EXPECT_EQ(get_texture(0).texture, first);
  sGeneration = 8;
  invalidate_static_texture_cache();
  Resolve(1);
  EXPECT_NE(get_texture(0).texture, first);
}

TEST_F(TextureResolveTest, TextureReadsStopAtTheEndOfTheirGuestMemory) {
  // 64 x 64 RGBA8 needs 16 KiB; only the palette's 512 bytes lie between it and the end of the region.
  Load(0, g_memory.palette.data(), 64, 64, 6);
  Resolve(1);
  ASSERT_EQ(c.staticTextureSourceCache.size(), 1u);
  EXPECT_EQ(c.staticTextureSourceCache.begin()->second.byteSize, g_memory.palette.size());
}

TEST_F(TextureResolveTest, MapsThatCannotBeBoundGetAnEmptyRgba8Binding) {
  Load(0, g_memory.texels.data(), 8, 8, 9, 20);  // TLUT slot 20 does not exist
  Load(1, nullptr, 8, 8, 6);
  Load(2, g_memory.texels.data(), 0, 8, 6);  // packed width 1023 + 1 wraps to 0 as well
  g_gxState.tluts[3] = {0, 0, 0, reinterpret_cast<uint64_t>(g_memory.palette.data()), 1, 5, 1, 0};
  Load(3, g_memory.texels.data(), 8, 8, 9, 3);  // a palette without entries
  Resolve(0xF);
  EXPECT_TRUE(c.staticTextureSourceCache.empty());
  for (uint32_t map : {0u, 1u, 2u, 3u}) {
    EXPECT_EQ(get_texture(map).texture, nullptr);
    EXPECT_EQ(get_texture(map).texObj.format, 6u);
  }
}

TEST_F(TextureResolveTest, AStaticPaletteTextureIsCachedUnderItsTlut) {
  g_gxState.tluts[0] = {0, 0, 16, reinterpret_cast<uint64_t>(g_memory.palette.data()), 1, 7, 1, 0};
  Load(0, g_memory.texels.data(), 8, 8, 9, 0);
  Resolve(1);
  const auto first = get_texture(0).texture;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gxFormat, 70u);
  EXPECT_TRUE(c.tlutObjectCaches[7].dependentTexObjs.contains(g_gxState.texMaps[0].id));
  Resolve(1);
  EXPECT_EQ(get_texture(0).texture, first);

  evict_tlut_object(7);
  EXPECT_EQ(g_gxState.tluts[0].flags & 0x80, 0x80);
  EXPECT_TRUE(c.staticPaletteTextureSourceCache.empty());
  // The map's own record did not change: it is looked at again after the next invalidation.
  invalidate_static_texture_cache();
  Resolve(1);
  EXPECT_NE(get_texture(0).texture, first) << "converted again";
  EXPECT_TRUE(c.staticPaletteTextureSourceCache.empty()) << "and not cached while the palette is evicted";
}

TEST_F(TextureResolveTest, ACopyTextureWinsAtItsDestinationUntilItIsDestroyed) {
  ASSERT_TRUE(tessera_begin_frame());
  void* destination = g_memory.copyDestination.data();
  Load(0, destination, 16, 16, 6);
  Resolve(1);
  const auto staticTexture = get_texture(0).texture;
  ASSERT_NE(staticTexture, nullptr);

  CopyTex(destination, 16, 6);
  ASSERT_EQ(g_gxState.copyTextures.count(destination), 1u);
  const auto copy = g_gxState.copyTextures[destination].texture;
  Resolve(1);
  EXPECT_EQ(get_texture(0).texture, copy);
  EXPECT_EQ(g_gxState.copyTextures[destination].sampled, 1);

  // Sampled in this frame: the next copy goes to a fresh texture.
  CopyTex(destination, 16, 6);
  EXPECT_NE(g_gxState.copyTextures[destination].texture, copy);
  EXPECT_EQ(g_gxState.copyTextures[destination].copyCount, 2u);

  {
    std::lock_guard gpu(renderer_gpu_mutex());
    evict_copy_texture(destination);
  }
  Resolve(1);
  EXPECT_NE(get_texture(0).texture, nullptr);
  EXPECT_EQ(get_texture(0).texture->gxFormat, 6u) << "a static texture again";
  ExpectUniformCapture(testing::EndFrameCaptured(), 0, 0, 0);
}

// With alpha in the EFB and a destination alpha set, the copied alpha is that constant: a clear of alpha alone
// ends the copied pass; without alpha in the EFB nothing is cleared and the copy is opaque.
TEST_F(TextureResolveTest, ATextureCopyTakesTheConstantDestinationAlpha) {
  ASSERT_TRUE(tessera_begin_frame());
  const auto alphaClears = [](const gfx::RenderPass& pass) {
    int count = 0;
    for (const gfx::Command& command : pass.commands) {
      if (command.type == gfx::CommandType::Draw && command.data.draw.shaderType == gfx::ShaderType::Clear &&
          command.data.draw.clear.color[3] == 128 / 255.0) {
        ++count;
      }
    }
    return count;
  };
  g_gxState.pixelFormat = 1;
  g_gxState.dstAlpha = 128;
  CopyTex(g_memory.copyDestination.data(), 8, 6);
  EXPECT_EQ(alphaClears(gfx::g_renderPasses[gfx::g_currentRenderPass - 1]), 1);
  EXPECT_FALSE(gfx::g_renderPasses[gfx::g_currentRenderPass - 1].resolveOpaqueAlpha);
  g_gxState.pixelFormat = 0;
  CopyTex(g_memory.copyDestination.data(), 8, 6);
  EXPECT_EQ(alphaClears(gfx::g_renderPasses[gfx::g_currentRenderPass - 1]), 0);
  EXPECT_TRUE(gfx::g_renderPasses[gfx::g_currentRenderPass - 1].resolveOpaqueAlpha);
  g_gxState.dstAlpha = 0;
  testing::EndFrameCaptured();
}

TEST_F(TextureResolveTest, ACopyOfAnotherKeyReplacesTheOldKeyOfItsAddress) {
  ASSERT_TRUE(tessera_begin_frame());
  void* destination = g_memory.copyDestination.data();
  CopyTex(destination, 16, 6);
  CopyTex(destination, 8, 6);
  ASSERT_EQ(g_gxState.copyTextureCache.size(), 1u);
  EXPECT_EQ(g_gxState.copyTextureCache.begin()->first.width, 8u);
  EXPECT_EQ(g_gxState.copyTextures[destination].width, 8u);
  EXPECT_EQ(g_gxState.copyTextures[destination].byteSize, 8u * 8 * 4) << "2 x 2 blocks of 64 bytes";
  CopyTex(destination, 0, 6);
  EXPECT_EQ(g_gxState.copyTextureCache.begin()->first.width, 1u) << "a destination of 0 x 0 is keyed 1 x 1";
  EXPECT_EQ(g_gxState.copyTextures[destination].height, 1u);
  testing::EndFrameCaptured();
}

TEST_F(TextureResolveTest, AnR8CopyIsSampledAsI8OfTheSameSizeOnly) {
  ASSERT_TRUE(tessera_begin_frame());
  void* destination = g_memory.copyDestination.data();
  CopyTex(destination, 16, 40);
  const auto copy = g_gxState.copyTextures[destination].texture;
  Load(0, destination, 16, 16, 1);
  Load(1, destination, 8, 8, 1);
  Resolve(3);
  EXPECT_EQ(get_texture(0).texture, copy);
  EXPECT_NE(get_texture(1).texture, copy);
  testing::EndFrameCaptured();
}

TEST_F(TextureResolveTest, IndicesInACopyAreConvertedOnTheGpuOnlyWhenCopyOrPaletteChange) {
  ASSERT_TRUE(tessera_begin_frame());
  void* destination = g_memory.copyDestination.data();
  g_gxState.tluts[1] = {0, 0, 16, reinterpret_cast<uint64_t>(g_memory.palette.data()), 2, 9, 1, 0};
  CopyTex(destination, 16, 9);
  const auto copy = g_gxState.copyTextures[destination].texture;
  Load(0, destination, 16, 16, 9, 1);
  const auto conversions = [] { return gfx::g_renderPasses[gfx::g_currentRenderPass].paletteConversions.size(); };
  Resolve(1);
  const auto converted = get_texture(0).texture;
  ASSERT_NE(converted, nullptr);
  EXPECT_NE(converted, copy);
  EXPECT_EQ(converted->size.width, copy->size.width);
  EXPECT_EQ(conversions(), 1u);
  Resolve(1);
  EXPECT_EQ(get_texture(0).texture, converted);
  EXPECT_EQ(conversions(), 1u) << "nothing new to convert";
  g_gxState.tluts[1].version = 2;
  Resolve(1);
  EXPECT_EQ(conversions(), 2u);
  testing::EndFrameCaptured();
}

TEST_F(TextureResolveTest, TheDisplayCopyIsThePresentedPicture) {
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    // A quarter of the EFB, so that the presented picture is told from the EFB by its size.
    GXSetDispCopySrc(0, 0, 320, 240);
    GXSetDispCopyDst(320, 240);
    // The stride register decodes to a width of 335; width 0 takes the source's, so the copy needs no scaling.
    fifo::drain();
    g_gxState.dispCopyDstWidth = 0;
    const gfx::clear::PipelineConfig red = gfx::clear::pipeline_config(gfx::get_sample_count(), true, true, false);
    gfx::push_draw_command(gfx::clear::DrawData{gfx::pipeline_ref(red), {}, {1, 0, 0, 1}, 0, false, {}});
    // The copy takes the red EFB and clears it to blue: the frame still shows red.
    g_gxState.clearColor = {0, 0, 1, 1};
    GXCopyDisp(nullptr, true);
  }
  ASSERT_NE(g_gxState.displayCopyTexture, nullptr);
  const gfx::TargetSize logical = logical_fb_size(), render = gfx::get_render_target_size();
  const WGPUExtent3D size = g_gxState.displayCopyTexture->size;
  EXPECT_EQ(size.width, static_cast<uint32_t>(std::lround(320.0f * render.width / logical.width)));
  EXPECT_EQ(size.height, static_cast<uint32_t>(std::lround(240.0f * render.height / logical.height)));
  const testing::CapturedImage image = testing::EndFrameCapturedImage();
  ASSERT_EQ(image.width, size.width) << "the capture is of the display copy";
  ASSERT_EQ(image.height, size.height);
  for (size_t at = 0; at < image.bgra.size(); at += 4) {
    ASSERT_EQ((std::array{image.bgra[at], image.bgra[at + 1], image.bgra[at + 2]}), (std::array<uint8_t, 3>{0, 0, 255}))
        << "pixel " << at / 4;
  }
  g_gxState.clearColor = {0, 0, 0, 1};
  GXSetDispCopySrc(0, 0, 640, 480);
  GXSetDispCopyDst(640, 480);
  fifo::clear_buffer();
}
}  // namespace
}  // namespace tessera::gx
