// Textured quads through the whole path (texture objects, resolution, bind groups, pipelines): an 8 x 8 texture
// drawn nearest-filtered over 64 x 64 pixels, against the texel image it was encoded from.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "frame_capture_support.h"
#include "renderer_session.h"
#include "tessera/GXTexture.h"
#include "tessera/clear_pipeline.h"
#include "tessera/copy_textures.h"
#include "tessera/fifo.h"
#include "tessera/frame.h"
#include "tessera/gx_immediate.h"
#include "tessera/gx_init.h"
#include "tessera/gx_lighting.h"
#include "tessera/gx_pixel.h"
#include "tessera/gx_state.h"
#include "tessera/gx_tev.h"
#include "tessera/gx_texgen.h"
#include "tessera/gx_transform.h"
#include "tessera/gx_vertex_desc.h"
#include "tessera/host_ranges.h"
#include "tessera/render_pass.h"
#include "tessera/render_target_size.h"
#include "tessera/texture_cache.h"

namespace tessera::gx {
namespace {
using testing::Rgb;

constexpr uint32_t kSize = 8;     // texels per side
constexpr uint32_t kScale = 8;    // pixels per texel
constexpr uint32_t kQuad = kSize * kScale;

struct Texel {
  uint8_t r, g, b;
};
using TexelImage = std::function<Texel(uint32_t x, uint32_t y)>;

alignas(32) std::array<uint8_t, 512> g_texels{};
alignas(32) std::array<uint8_t, 64> g_palette{};

void SetUpTexturedScreenSpace() {
  GXInit(nullptr, 0);
  // Screen pixels over the whole 640 x 528 EFB, so that logical and render pixels are the same.
  const float ortho[4][4] = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 528, 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
  GXSetProjection(ortho, 1);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, 0);
  GXSetCurrentMtx(0);
  GXSetViewport(0, 0, 640, 528, 0, 1);
  GXSetScissor(0, 0, 640, 528);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(0, GX_VA_TEX0, static_cast<GXCompCnt>(1), GX_F32, 0);  // GX_TEX_ST
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(0, 1, 4, 60, false, 125);  // texcoord 0 = TEX0 through the identity
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0, 0, 0xFF);
  GXSetTevOp(0, 3);  // GX_REPLACE
  GXSetCullMode(0);
  GXSetZMode(false, 7, false);
  GXSetBlendMode(0, 1, 0, 0);
  GXSetAlphaUpdate(false);  // the captured frame keeps the cleared, opaque alpha
}

void DrawQuad() {
  GXBegin(0x80, 0, 4);  // GX_QUADS
  const float corners[4][4] = {{0, 0, 0, 0}, {kQuad, 0, 1, 0}, {kQuad, kQuad, 1, 1}, {0, kQuad, 0, 1}};
  for (const auto& c : corners) {
    GXPosition3f32(c[0], c[1], -0.5f);
    GXTexCoord2f32(c[2], c[3]);
  }
  GXEnd();
}

void LoadTexture(uint32_t format, uint32_t tlut = 0) {
  GXTexObj obj;
  if (format == 9) {
    GXInitTexObjCI(&obj, g_texels.data(), kSize, kSize, format, 0, 0, false, tlut);
  } else {
    GXInitTexObj(&obj, g_texels.data(), kSize, kSize, format, 0, 0, false);
  }
  GXInitTexObjLOD(&obj, 0, 0, 0, 0, 0, false, false, 0);  // nearest, one level
  GXLoadTexObj(&obj, 0);
}

// Writes texel (x, y) of an image of blocks bw x bh with bytesPerTexel, row-major inside a block.
template <typename Put>
void ForEachBlockTexel(uint32_t bw, uint32_t bh, uint32_t blockBytes, Put put) {
  uint32_t block = 0;
  for (uint32_t by = 0; by < kSize; by += bh) {
    for (uint32_t bx = 0; bx < kSize; bx += bw, ++block) {
      for (uint32_t i = 0; i < bw * bh; ++i) put(bx + i % bw, by + i / bw, block * blockBytes, i);
    }
  }
}

Texel Pattern(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x * 32 + 3), static_cast<uint8_t>(y * 32 + 7), static_cast<uint8_t>((x ^ y) * 30)};
}

uint16_t Rgb565(const Texel& t) { return static_cast<uint16_t>((t.r >> 3) << 11 | (t.g >> 2) << 5 | (t.b >> 3)); }
Texel Expand565(uint16_t c) {
  const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
          static_cast<uint8_t>(b << 3 | b >> 2)};
}

class TexturedQuadTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    register_host_range(g_texels.data(), g_texels.size());
    register_host_range(g_palette.data(), g_palette.size());
    clear_texture_caches();
    g_gxState.clearColor = {0, 0, 0, 1};
    ASSERT_TRUE(tessera_begin_frame());
    SetUpTexturedScreenSpace();
    // The open frame may have begun with another clear colour: the EFB is cleared to black here.
    std::lock_guard gpu(renderer_gpu_mutex());
    const gfx::clear::PipelineConfig clear = gfx::clear::pipeline_config(gfx::get_sample_count(), true, true, true);
    gfx::push_draw_command(gfx::clear::DrawData{gfx::pipeline_ref(clear), {}, {0, 0, 0, 1}, 0, false, {}});
  }
  void TearDown() override {
    clear_texture_caches();
    clear_host_ranges();
  }
  static void Expect(const TexelImage& image) {
    const testing::CapturedImage captured = testing::EndFrameCapturedImage();
    testing::ExpectImage(captured, [&](uint32_t x, uint32_t y) {
      if (x >= kQuad || y >= kQuad) return Rgb{0, 0, 0};
      const Texel t = image(x / kScale, y / kScale);
      return Rgb{t.r, t.g, t.b};
    });
  }
};

TEST_F(TexturedQuadTest, Rgba8) {
  // 4 x 4 blocks of 64 bytes: alpha and red pairs, then green and blue pairs.
  ForEachBlockTexel(4, 4, 64, [](uint32_t x, uint32_t y, uint32_t at, uint32_t i) {
    const Texel t = Pattern(x, y);
    g_texels[at + 2 * i] = 255;
    g_texels[at + 2 * i + 1] = t.r;
    g_texels[at + 32 + 2 * i] = t.g;
    g_texels[at + 32 + 2 * i + 1] = t.b;
  });
  LoadTexture(6);
  DrawQuad();
  Expect(Pattern);
}

TEST_F(TexturedQuadTest, I8) {
  // 8 x 4 blocks of one intensity byte each.
  ForEachBlockTexel(8, 4, 32, [](uint32_t x, uint32_t y, uint32_t at, uint32_t i) {
    g_texels[at + i] = Pattern(x, y).r;
  });
  LoadTexture(1);
  DrawQuad();
  Expect([](uint32_t x, uint32_t y) {
    const uint8_t i = Pattern(x, y).r;
    return Texel{i, i, i};
  });
}

TEST_F(TexturedQuadTest, CmprEndpointColours) {
  // One 8 x 8 block: four 4 x 4 sub-blocks (left to right, top to bottom) of two big-endian RGB565 colours with
  // c0 > c1 and 2-bit indices, the first texel in the top bits; only indices 0 and 1, the exact endpoints.
  const std::array<std::array<uint16_t, 2>, 4> colours{{{0xF800, 0x001F}, {0x07E0, 0x0010}, {0xFFFF, 0x8410},
                                                        {0xABCD, 0x1234}}};
  for (uint32_t sub = 0; sub < 4; ++sub) {
    uint8_t* at = g_texels.data() + sub * 8;
    at[0] = colours[sub][0] >> 8;
    at[1] = colours[sub][0] & 0xFF;
    at[2] = colours[sub][1] >> 8;
    at[3] = colours[sub][1] & 0xFF;
    for (uint32_t row = 0; row < 4; ++row) {
      uint8_t bits = 0;
      for (uint32_t col = 0; col < 4; ++col) bits |= ((row + col + sub) & 1) << (6 - 2 * col);
      at[4 + row] = bits;
    }
  }
  LoadTexture(14);
  DrawQuad();
  Expect([&](uint32_t x, uint32_t y) {
    const uint32_t sub = (y / 4) * 2 + x / 4;
    return Expand565(colours[sub][((y % 4) + (x % 4) + sub) & 1]);
  });
}

TEST_F(TexturedQuadTest, C8ThroughAnRgb565Tlut) {
  for (uint32_t k = 0; k < 16; ++k) {
    const uint16_t c = Rgb565(Pattern(k % 8, k / 8 * 3));
    g_palette[2 * k] = c >> 8;
    g_palette[2 * k + 1] = c & 0xFF;
  }
  ForEachBlockTexel(8, 4, 32, [](uint32_t x, uint32_t y, uint32_t at, uint32_t i) {
    g_texels[at + i] = static_cast<uint8_t>((x + 3 * y) % 16);
  });
  GXTlutObj tlut;
  GXInitTlutObj(&tlut, g_palette.data(), 1, 16);  // GX_TL_RGB565
  GXLoadTlut(&tlut, 0);
  LoadTexture(9, 0);
  DrawQuad();
  Expect([](uint32_t x, uint32_t y) {
    const uint32_t k = (x + 3 * y) % 16;
    return Expand565(Rgb565(Pattern(k % 8, k / 8 * 3)));
  });
}
}  // namespace
}  // namespace tessera::gx
