// Texture coordinates and texture inputs drawn through the whole path and read back: projected and post-matrix
// texgens, swap tables on texture inputs, indirect offsets and the Z texture. Each expected pixel is worked out
// here from the GX rules for 64 x 64 quads of nearest-sampled 8 x 8 RGBA8 textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "frame_capture_support.h"
#include "gx_draw_support.h"
#include "renderer_session.h"
#include "textured_frame_support.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/render_pass.h"
#include "tessera/frame/render_target_size.h"
#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_immediate.h"
#include "tessera/gx/gx_indirect.h"
#include "tessera/gx/gx_lighting.h"
#include "tessera/gx/gx_pixel.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_texgen.h"
#include "tessera/gx/gx_transform.h"
#include "tessera/gx/gx_vertex_desc.h"
#include "tessera/textures/GXTexture.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::gx {
namespace {
using testing::Rgb;

constexpr uint32_t kTexels = 8;  // texels per side
constexpr float kQuad = 64;      // pixels per side
constexpr uint32_t kTexMtx0 = 30, kIdentity = 60, kNoPost = 125, kPostMtx0 = 64;
constexpr uint32_t kZero = 15, kOne = 12, kTexColor = 8, kTexAlpha = 9;

struct Texel {
  uint8_t r, g, b, a;
};
using Image = std::array<uint8_t, kTexels * kTexels * 4>;

alignas(32) Image g_colour{};
alignas(32) Image g_second{};

// RGBA8: 4 x 4 blocks of 64 bytes, alpha-red pairs then green-blue pairs.
void Encode(Image& out, const std::function<Texel(uint32_t x, uint32_t y)>& texel) {
  for (uint32_t y = 0; y < kTexels; ++y) {
    for (uint32_t x = 0; x < kTexels; ++x) {
      const Texel t = texel(x, y);
      const uint32_t block = (y / 4) * 2 + x / 4, i = (y % 4) * 4 + x % 4;
      uint8_t* at = out.data() + block * 64;
      at[2 * i] = t.a;
      at[2 * i + 1] = t.r;
      at[32 + 2 * i] = t.g;
      at[32 + 2 * i + 1] = t.b;
    }
  }
}

Texel Pattern(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(16 + x * 28), static_cast<uint8_t>(24 + y * 28), static_cast<uint8_t>((x ^ y) * 31),
          static_cast<uint8_t>(255 - x * 8 - y * 20)};
}

void Load(Image& image, uint32_t map) {
  GXTexObj obj;
  GXInitTexObj(&obj, image.data(), kTexels, kTexels, 6, 0, 0, false);  // RGBA8, clamped
  GXInitTexObjLOD(&obj, 0, 0, 0, 0, 0, false, false, 0);               // nearest, one level
  GXLoadTexObj(&obj, map);
}

// Stage 0 takes `input` as its colour through the stage's texture coordinate 0 and map 0.
void OneStage(uint32_t input) {
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0, 0, 0xFF);
  GXSetTevColorIn(0, kZero, kZero, kZero, input);
  GXSetTevColorOp(0, 0, 0, 0, true, 0);
  GXSetTevAlphaIn(0, 7, 7, 7, 7);
  GXSetTevAlphaOp(0, 0, 0, 0, true, 0);
}

void Quad(float x0, float y0, float depth = 0.5f) { testing::DrawTexturedQuad(x0, y0, kQuad, depth); }

// The texel index a normalised coordinate samples, clamped; nothing when it is too near a texel edge to decide.
std::optional<uint32_t> TexelOf(double coord) {
  const double scaled = coord * kTexels;
  const double fraction = scaled - std::floor(scaled);
  if (fraction < 0.02 || fraction > 0.98) return std::nullopt;
  return static_cast<uint32_t>(std::clamp(std::floor(scaled), 0.0, kTexels - 1.0));
}

using QuadReference = std::function<std::optional<Rgb>(double u, double v)>;

// Every decidable pixel of the quad at (x0, y0) against `reference` at the pixel centre's coordinates, ±1.
void ExpectQuad(const testing::CapturedImage& image, float x0, float y0, const QuadReference& reference) {
  ASSERT_EQ(image.width, 640u);
  uint32_t checked = 0;
  for (uint32_t py = static_cast<uint32_t>(y0); py < static_cast<uint32_t>(y0 + kQuad); ++py) {
    for (uint32_t px = static_cast<uint32_t>(x0); px < static_cast<uint32_t>(x0 + kQuad); ++px) {
      const double u = (px + 0.5 - x0) / kQuad, v = (py + 0.5 - y0) / kQuad;
      const std::optional<Rgb> want = reference(u, v);
      if (!want) continue;
      ++checked;
      const uint8_t* bgra = image.bgra.data() + (size_t{py} * image.width + px) * 4;
      if (std::abs(bgra[2] - want->r) > 1 || std::abs(bgra[1] - want->g) > 1 || std::abs(bgra[0] - want->b) > 1) {
        ADD_FAILURE() << "quad at " << x0 << "," << y0 << ", pixel " << px << "," << py << ": " << int{bgra[2]}
                      << " " << int{bgra[1]} << " " << int{bgra[0]} << ", want " << want->r << " " << want->g << " "
                      << want->b;
        return;
      }
    }
  }
  EXPECT_GT(checked, 64u * 64u / 2);
}

// The pattern's colour at the texel a coordinate pair samples.
std::optional<Rgb> PatternAt(double s, double t) {
  const auto x = TexelOf(s), y = TexelOf(t);
  if (!x || !y) return std::nullopt;
  const Texel p = Pattern(*x, *y);
  return Rgb{p.r, p.g, p.b};
}

class TexturingPixelTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    register_host_range(g_colour.data(), g_colour.size());
    register_host_range(g_second.data(), g_second.size());
    Encode(g_colour, Pattern);
    testing::BeginTexturedFrame();
  }
  void TearDown() override {
    clear_texture_caches();
    clear_host_ranges();
  }
};

TEST_F(TexturingPixelTest, SwapTablesReorderTextureColourAndAlpha) {
  Load(g_colour, 0);
  GXSetTevSwapModeTable(1, 2, 0, 3, 1);  // red from blue, green from red, blue from alpha, alpha from green
  OneStage(kTexColor);
  GXSetTevSwapMode(0, 0, 1);
  Quad(0, 0);
  OneStage(kTexAlpha);
  GXSetTevSwapMode(0, 0, 1);
  Quad(80, 0);
  OneStage(kTexColor);
  GXSetTevSwapMode(0, 0, 0);
  Quad(160, 0);
  const testing::CapturedImage image = testing::EndFrameCapturedImage();
  const auto texel = [](double u, double v) -> std::optional<Texel> {
    const auto x = TexelOf(u), y = TexelOf(v);
    if (!x || !y) return std::nullopt;
    return Pattern(*x, *y);
  };
  ExpectQuad(image, 0, 0, [&](double u, double v) -> std::optional<Rgb> {
    const auto t = texel(u, v);
    if (!t) return std::nullopt;
    return Rgb{t->b, t->r, t->a};
  });
  ExpectQuad(image, 80, 0, [&](double u, double v) -> std::optional<Rgb> {
    const auto t = texel(u, v);
    if (!t) return std::nullopt;
    return Rgb{t->g, t->g, t->g};
  });
  ExpectQuad(image, 160, 0, [&](double u, double v) { return PatternAt(u, v); });
}

TEST_F(TexturingPixelTest, ProjectedTexgenDividesByQ) {
  Load(g_colour, 0);
  OneStage(kTexColor);
  // (s, t, q) = (u, v, u / 2 + 1) from the source (u, v, 1, 1).
  const float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0, 0, 1}};
  GXLoadTexMtxImm(m, kTexMtx0, 0);
  GXSetTexCoordGen2(0, 0, 4, kTexMtx0, false, kNoPost);
  Quad(0, 0);
  ExpectQuad(testing::EndFrameCapturedImage(), 0, 0, [](double u, double v) {
    const double q = u / 2 + 1;
    return PatternAt(u / q, v / q);
  });
}

TEST_F(TexturingPixelTest, PostMatrixTransformsTheTexgenResult) {
  Load(g_colour, 0);
  OneStage(kTexColor);
  const float m[3][4] = {{0.75f, 0, 0, 0}, {0, 0.5f, 0, 0.25f}, {0, 0, 1, 0}};
  GXLoadTexMtxImm(m, kTexMtx0, 1);
  const float post[12] = {1, 0.25f, 0, 0, 0.25f, 1, 0, 0, 0, 0, 1, 0};
  write_xf_floats(0x500, post, 12);
  write_xf(0x1012, 1);  // dual texture transform on
  GXSetTexCoordGen2(0, 1, 4, kTexMtx0, false, kPostMtx0);
  Quad(0, 0);
  write_xf(0x1012, 0);
  ExpectQuad(testing::EndFrameCapturedImage(), 0, 0, [](double u, double v) {
    const double s = 0.75 * u, t = 0.5 * v + 0.25;
    return PatternAt(s + 0.25 * t, 0.25 * s + t);
  });
}

TEST_F(TexturingPixelTest, BumpTexgenShiftsByTheLightAlongBinormalAndTangent) {
  Load(g_colour, 0);
  OneStage(kTexColor);
  GXSetTevOrder(0, 1, 0, 0xFF);
  GXSetNumTexGens(2);
  GXSetTexCoordGen2(1, 2, 12, kIdentity, false, kNoPost);  // emboss with light 0 from texcoord 0
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadNrmMtxImm(identity, 0);
  // So far along (0.6, 0.8, 0) that the direction to it is that one over the whole quad.
  GXLightObj light;
  GXInitLightPos(&light, 32 + 6e5f, 32 + 8e5f, -0.5f);
  GXInitLightColor(&light, GXColor{255, 255, 255, 255});
  GXLoadLightObjImm(&light, 1);
  GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_NRM, GX_NRM_NBT, GX_F32, 0);
  GXBegin(0x80, 0, 4);
  const float corners[4][4] = {{0, 0, 0, 0}, {kQuad, 0, 1, 0}, {kQuad, kQuad, 1, 1}, {0, kQuad, 0, 1}};
  for (const auto& c : corners) {
    GXPosition3f32(c[0], c[1], -0.5f);
    GXNormal3f32(0, 0, 1);           // normal
    GXNormal3f32(0.25f, 0.125f, 0);  // binormal
    GXNormal3f32(0, -0.125f, 0);     // tangent
    GXTexCoord2f32(c[2], c[3]);
  }
  GXEnd();
  ExpectQuad(testing::EndFrameCapturedImage(), 0, 0, [](double u, double v) {
    // (s, t) + (light . binormal, light . tangent) = (u + 0.15 + 0.1, v - 0.1)
    return PatternAt(u + 0.25, v - 0.1);
  });
}

// Indirect bytes: s (alpha) and t (blue) are 128 + 32 * {-1, 0, 1}, u (green) is unused by the matrix.
int IndirectS(uint32_t x, uint32_t y) { return 32 * static_cast<int>((x + y) % 3) - 32; }
int IndirectT(uint32_t x, uint32_t y) { return 32 * static_cast<int>((x * y) % 3) - 32; }

TEST_F(TexturingPixelTest, IndirectMatrixOffsetsTheStageCoordinate) {
  Encode(g_second, [](uint32_t x, uint32_t y) {
    return Texel{0, 77, static_cast<uint8_t>(128 + IndirectT(x, y)), static_cast<uint8_t>(128 + IndirectS(x, y))};
  });
  Load(g_colour, 0);
  Load(g_second, 1);
  OneStage(kTexColor);
  GXSetNumIndStages(1);
  GXSetIndTexOrder(0, 0, 1);
  GXSetIndTexCoordScale(0, 0, 0);
  const float m[2][3] = {{0.5f, 0.25f, 0}, {-0.25f, 0.5f, 0}};
  GXSetIndTexMtx(1, m, -3);
  GXSetTevIndirect(0, 0, 0, 3, 1, 0, 0, false, false, 0);  // 8-bit, bias on s and t, matrix 0, no wrap
  Quad(0, 0);
  ExpectQuad(testing::EndFrameCapturedImage(), 0, 0, [](double u, double v) -> std::optional<Rgb> {
    const auto ix = TexelOf(u), iy = TexelOf(v);
    if (!ix || !iy) return std::nullopt;
    // Offset in texels = M (s, t, u) 2^-3 with the biased bytes.
    const double s = IndirectS(*ix, *iy), t = IndirectT(*ix, *iy);
    const double ds = (0.5 * s + 0.25 * t) / 8, dt = (-0.25 * s + 0.5 * t) / 8;
    return PatternAt(u + ds / kTexels, v + dt / kTexels);
  });
}

TEST_F(TexturingPixelTest, ZTextureReplacesTheDepthTestedAfterIt) {
  // 24-bit depths (r, g, b) per texel; with the bias 0x100000 the middle column lands just past 0.5.
  const auto raw = [](uint32_t x, uint32_t) -> uint32_t { return x < 3 ? 0x300000 : x < 5 ? 0x7A0000 : 0xA00000; };
  Encode(g_second, [&](uint32_t x, uint32_t y) {
    const uint32_t d = raw(x, y);
    return Texel{static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d), 255};
  });
  Load(g_second, 0);
  OneStage(kOne);
  GXSetZCompLoc(false);
  GXSetZMode(true, 7, true);  // always, written
  GXSetZTexture(2, 0x16, 0x100000);  // replace, 24-bit
  Quad(0, 0, 0.9f);
  GXSetZTexture(0, 0x16, 0);
  OneStage(kZero);
  GXSetNumTexGens(0);
  GXSetTevOrder(0, 0xFF, 0xFF, 0xFF);
  GXSetZMode(true, 3, false);  // less or equal
  Quad(0, 0, 0.5f);
  ExpectQuad(testing::EndFrameCapturedImage(), 0, 0, [&](double u, double) -> std::optional<Rgb> {
    const auto x = TexelOf(u);
    if (!x) return std::nullopt;
    const double depth = (raw(*x, 0) + 0x100000) / 16777216.0;
    return 0.5 <= depth ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  });
}
}  // namespace
}  // namespace tessera::gx
