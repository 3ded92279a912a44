// The renderer's caches under streams that never repeat a key, with their bounds lowered: each holds no more than
// its bound, what a frame still draws with survives, and what was evicted comes back right when used again.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "frame_capture_support.h"
#include "renderer_session.h"
#include "textured_frame_support.h"
#include "tessera/copies/copy_texture_pool.h"
#include "tessera/copies/copy_textures.h"
#include "tessera/gx/gx_copy.h"
#include "tessera/core/cache_budget.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/bind_group_cache.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/offscreen.h"
#include "tessera/gx/gx_extension.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/pipeline_cache/gx_pipeline.h"
#include "tessera/pipeline_cache/pipeline_cache.h"
#include "tessera/textures/GXTexture.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::gx {
namespace {
using testing::Rgb;

constexpr uint32_t kTextures = 8;
constexpr uint32_t kCell = 40;  // quads of 32 x 32 pixels, one per 40 across
constexpr uint32_t kQuad = 32;

// Uniform 8 x 8 RGBA8 textures, one colour each.
alignas(32) std::array<std::array<uint8_t, 256>, kTextures> g_textures{};

Rgb TextureColour(uint32_t i) { return {static_cast<int>(20 + 25 * i), static_cast<int>(200 - 20 * i), 90}; }

void FillTextures() {
  for (uint32_t i = 0; i < kTextures; ++i) {
    const Rgb c = TextureColour(i);
    for (uint32_t block = 0; block < 4; ++block) {
      uint8_t* at = g_textures[i].data() + 64 * block;
      for (uint32_t t = 0; t < 16; ++t) {
        at[2 * t] = 255;
        at[2 * t + 1] = static_cast<uint8_t>(c.r);
        at[32 + 2 * t] = static_cast<uint8_t>(c.g);
        at[32 + 2 * t + 1] = static_cast<uint8_t>(c.b);
      }
    }
  }
}

void DrawCell(uint32_t cell) { testing::DrawTexturedQuad(static_cast<float>(cell * kCell), 0, kQuad); }

// Copy destinations in guest memory, 16 x 16 RGBA8 each (more than a read-back into guest RAM takes).
constexpr uint32_t kDestinations = 5;
constexpr uint16_t kCopySide = 16;
alignas(32) std::array<std::array<uint8_t, kCopySide * kCopySide * 4>, kDestinations> g_destinations{};

// A 16 x 16 copy from inside cell 0 to destination `d`.
void CopyCell0To(uint32_t d) {
  GXSetTexCopySrc(8, 8, kCopySide, kCopySide);
  GXSetTexCopyDst(kCopySide, kCopySide, 6, false);
  GXCopyTex(g_destinations[d].data(), false);
}

// Draws cell `cell` sampling what stands for destination `d`: its copy texture, or its guest bytes.
void DrawDestination(uint32_t d, uint32_t cell) {
  GXTexObj obj;
  GXInitTexObj(&obj, g_destinations[d].data(), kCopySide, kCopySide, 6, 0, 0, false);
  GXInitTexObjLOD(&obj, 0, 0, 0, 0, 0, false, false, 0);
  GXLoadTexObj(&obj, 0);
  DrawCell(cell);
}

// Texture `i` through a new texture object, as a game that initialises its objects every frame; `maxLod` sets the
// sampler (one level, so the picture does not depend on it).
void LoadTexture(uint32_t i, float maxLod = 0) {
  GXTexObj obj;
  GXInitTexObj(&obj, g_textures[i].data(), 8, 8, 6, 0, 0, false);
  GXInitTexObjLOD(&obj, 0, 0, 0, maxLod, 0, false, false, 0);
  GXLoadTexObj(&obj, 0);
}

// The pixel at the centre of a cell.
Rgb CellColour(const testing::CapturedImage& image, uint32_t cell) {
  const float scale = static_cast<float>(image.width) / 640.0f;
  const auto px = static_cast<uint32_t>((static_cast<float>(cell * kCell) + kQuad / 2.0f) * scale);
  const auto py = static_cast<uint32_t>(kQuad / 2.0f * scale);
  const uint8_t* bgra = image.bgra.data() + (size_t{py} * image.width + px) * 4;
  return {bgra[2], bgra[1], bgra[0]};
}

void ExpectCell(const testing::CapturedImage& image, uint32_t cell, Rgb want) {
  const Rgb got = CellColour(image, cell);
  EXPECT_LE(std::abs(got.r - want.r), 1) << "cell " << cell;
  EXPECT_LE(std::abs(got.g - want.g), 1) << "cell " << cell;
  EXPECT_LE(std::abs(got.b - want.b), 1) << "cell " << cell;
}

// Every entry of the texture caches that holds a texture.
size_t CachedTextureEntries() {
  const TextureCaches& c = texture_caches();
  size_t entries = c.textureObjectCaches.size() + c.staticTextureSourceCache.size() +
                   c.staticPaletteTextureSourceCache.size();
  for (const auto& [id, tlut] : c.tlutObjectCaches) entries += (tlut.texture != nullptr) + tlut.dynamicPalettes.size();
  return entries;
}

class CacheBoundsTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FillTextures();
    for (auto& texture : g_textures) register_host_range(texture.data(), texture.size());
    for (auto& destination : g_destinations) register_host_range(destination.data(), destination.size());
    testing::BeginTexturedFrame();
  }
  void TearDown() override {
    cache_budgets() = default_cache_budgets();
    clear_texture_caches();
    clear_copy_texture_cache();
    clear_host_ranges();
  }
  // The frame ended and the next begun, the GX state kept.
  static void NextFrame() {
    tessera_end_frame();
    ASSERT_TRUE(tessera_begin_frame());
    ASSERT_TRUE(tessera_wait_for_frame_worker());
  }
};

TEST_F(CacheBoundsTest, TexturesStayWithinTheirBoundAndAnEvictedOneIsUploadedAgain) {
  cache_budgets().textures = {4, 0};
  for (uint32_t i = 0; i < kTextures; ++i) {
    LoadTexture(i);
    DrawCell(i);
    fifo::drain();
    EXPECT_LE(CachedTextureEntries(), 4u) << "after texture " << i;
  }
  LoadTexture(0);  // evicted long ago
  DrawCell(kTextures);
  const testing::CapturedImage image = testing::EndFrameCapturedImage();
  // The frame's earlier draws keep the textures they were recorded with.
  for (uint32_t i = 0; i < kTextures; ++i) ExpectCell(image, i, TextureColour(i));
  ExpectCell(image, kTextures, TextureColour(0));
}

// Stage 0 shows a colour register or a konstant chosen by the shader: each choice is a pipeline of its own.
struct PipelineCase {
  uint32_t colourIn;  // TEV input d
  uint32_t konstSel;
  Rgb colour;
};
constexpr GXColor kRegisters[3] = {{200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 255}};
constexpr GXColor kKonsts[4] = {{120, 60, 30, 255}, {30, 120, 60, 255}, {60, 30, 120, 255}, {90, 90, 20, 255}};
constexpr PipelineCase kPipelineCases[] = {
    {2, 12, {200, 10, 10}},  {4, 12, {10, 200, 10}},  {6, 12, {10, 10, 200}},  {14, 12, {120, 60, 30}},
    {14, 13, {30, 120, 60}}, {14, 14, {60, 30, 120}}, {14, 15, {90, 90, 20}},
};

void UsePipelineCase(const PipelineCase& c) {
  GXSetTevOrder(0, 0xFF, 0xFF, 0xFF);
  GXSetTevColorIn(0, 15, 15, 15, c.colourIn);
  GXSetTevKColorSel(0, c.konstSel);
}

void SetPipelineCaseColours() {
  for (uint32_t r = 0; r < 3; ++r) GXSetTevColor(r + 1, kRegisters[r]);
  for (uint32_t k = 0; k < 4; ++k) GXSetTevKColor(k, kKonsts[k]);
}

// The first and the last case drawn again, at cells 0 and `lastCell`, give their colours.
void ExpectFirstAndLastCasesDrawn(uint32_t lastCell) {
  UsePipelineCase(kPipelineCases[0]);
  DrawCell(0);
  UsePipelineCase(kPipelineCases[6]);
  DrawCell(lastCell);
  const testing::CapturedImage image = testing::EndFrameCapturedImage();
  ExpectCell(image, 0, kPipelineCases[0].colour);
  ExpectCell(image, lastCell, kPipelineCases[6].colour);
}

TEST_F(CacheBoundsTest, PipelinesAndShaderModulesStayWithinTheirBoundsAndAnEvictedOneIsBuiltAgain) {
  cache_budgets().pipelines = {4, 0};
  cache_budgets().shaderModules = {2, 0};
  SetPipelineCaseColours();
  uint32_t cell = 0;
  for (const PipelineCase& c : kPipelineCases) {
    UsePipelineCase(c);
    DrawCell(cell++);
    NextFrame();
    EXPECT_LE(gfx::compiled_pipeline_count(), 4u);
    EXPECT_LE(cached_shader_module_count(), 2u);
  }
  // The first pipeline went long ago; its draw gets it again.
  ExpectFirstAndLastCasesDrawn(1);
}

TEST_F(CacheBoundsTest, PipelinesRecentFramesUsedStayAndIdleOnesAreKeptToTheirBound) {
  cache_budgets().pipelines = {16, 0, 2};
  cache_budgets().shaderModules = {16, 0, 2};
  SetPipelineCaseColours();
  for (uint32_t i = 0; i < 6; ++i) {
    UsePipelineCase(kPipelineCases[i]);
    DrawCell(i);
    NextFrame();
  }
  // All of them drawn within the last frames: none goes although they are more than the idle bound.
  EXPECT_GE(gfx::compiled_pipeline_count(), 6u);
  // Unused for long enough, without a new one: they go down to the bound.
  for (uint32_t frame = 0; frame < 2 * kIdleFrames; ++frame) NextFrame();
  EXPECT_LE(gfx::compiled_pipeline_count(), 2u);
  EXPECT_LE(cached_shader_module_count(), 2u);
  // The first went; its draw gets it again.
  ExpectFirstAndLastCasesDrawn(6);
}

TEST_F(CacheBoundsTest, SamplersAndBindGroupsStayWithinTheirBounds) {
  cache_budgets().samplers = {16, 0};
  cache_budgets().bindGroups = {8, 0};
  constexpr uint32_t kFrames = 10, kDrawsPerFrame = 4;
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    for (uint32_t draw = 0; draw < kDrawsPerFrame; ++draw) {
      const uint32_t n = frame * kDrawsPerFrame + draw;
      LoadTexture(n % kTextures, static_cast<float>(n) / 16.0f);  // a new sampler and a new group each draw
      DrawCell(draw);
    }
    fifo::drain();
    EXPECT_LE(gfx::cached_sampler_count(), 16u);
    EXPECT_LE(gfx::cached_bind_group_count(), 8u);
    if (frame + 1 < kFrames) NextFrame();
  }
  // The last frame's draws sample with the samplers they were recorded with.
  const testing::CapturedImage image = testing::EndFrameCapturedImage();
  for (uint32_t draw = 0; draw < kDrawsPerFrame; ++draw) {
    ExpectCell(image, draw, TextureColour(((kFrames - 1) * kDrawsPerFrame + draw) % kTextures));
  }
}

TEST_F(CacheBoundsTest, OffscreenTargetsStayWithinTheirBoundAndAnEvictedSizeIsMadeAgain) {
  cache_budgets().offscreenTargets = {2, 0};
  constexpr uint32_t kSizes[] = {64, 96, 128, 160, 192, 64};
  for (const uint32_t side : kSizes) {
    GXCreateFrameBuffer(side, side);
    LoadTexture(1);
    DrawCell(0);
    GXRestoreFrameBuffer();
    fifo::drain();
    EXPECT_LE(gfx::offscreen_target_count(), 2u) << side;
  }
  LoadTexture(2);
  DrawCell(0);
  const testing::CapturedImage image = testing::EndFrameCapturedImage();
  ExpectCell(image, 0, TextureColour(2));
}

TEST_F(CacheBoundsTest, CopiesAndPooledCopyTargetsStayWithinTheirBoundsAndAForgottenCopyIsMadeAgain) {
  cache_budgets().copyTextures = {2, 0};
  cache_budgets().copyTexturePool = {2, 0};
  for (uint32_t d = 0; d < kDestinations; ++d) {
    LoadTexture(d);
    DrawCell(0);
    CopyCell0To(d);
    EXPECT_LE(g_gxState.copyTextures.size(), 2u) << "after copy " << d;
    EXPECT_LE(copy_texture_pool_size(), 2u) << "after copy " << d;
  }
  EXPECT_EQ(g_gxState.copyTextures.count(g_destinations[0].data()), 0u) << "the oldest copy is forgotten";
  DrawDestination(kDestinations - 1, 1);
  // The forgotten destination copied to again: its draw samples the new copy.
  LoadTexture(6);
  DrawCell(0);
  CopyCell0To(0);
  DrawDestination(0, 2);
  const testing::CapturedImage image = testing::EndFrameCapturedImage();
  ExpectCell(image, 1, TextureColour(kDestinations - 1));
  ExpectCell(image, 2, TextureColour(6));
}

TEST(CacheBudgetTest, VictimsAreTheLeastRecentlyUsedDownToThreeQuartersAndSharedBytesCountOnce) {
  int shared = 0;
  const std::vector<LruCandidate> entries = {
      {5, 100, nullptr, true}, {1, 100, nullptr, true}, {3, 100, &shared, true},
      {2, 100, nullptr, false}, {4, 100, &shared, true},
  };
  // Five entries of 400 distinct bytes; the bound of four entries wants three: the two oldest evictable go.
  EXPECT_EQ(pick_lru_victims(entries, {4, 0}), (std::vector<size_t>{1, 2}));
  // 400 bytes over a bound of 300: down to 225, the shared 100 freed only when both of its holders go.
  EXPECT_EQ(pick_lru_victims(entries, {16, 300}), (std::vector<size_t>{1, 2, 4}));
  EXPECT_TRUE(pick_lru_victims(entries, {5, 400}).empty());
}

TEST(CacheBudgetTest, IdleEntriesOverTheirBoundGoOldestFirstAndRecentOnesStay) {
  const auto entry = [](uint64_t lastUse, bool evictable, bool idle) {
    return LruCandidate{lastUse, 0, nullptr, evictable, idle};
  };
  const std::vector<LruCandidate> entries = {
      entry(1, true, false), entry(2, true, true),  entry(3, false, true),
      entry(4, true, true),  entry(5, true, true),  entry(6, true, false),
  };
  struct Case {
    CacheBudget budget;
    std::vector<size_t> victims;
  };
  const Case cases[] = {
      // Three evictable idle entries over a bound of two: the oldest of them goes, the older recent one stays.
      {{16, 0, 2}, {1}},
      // Within an idle bound of four: nothing.
      {{16, 0, 4}, {}},
      {{16, 0, 1}, {1, 3}},
      // Over the entry bound as well: the oldest evictable ones go, recent or idle, down to three quarters of it.
      {{4, 0, 2}, {0, 1, 3}},
      // No idle bound: the entry bound alone.
      {{6, 0, 0}, {}},
      {{5, 0}, {0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_lru_victims(entries, c.budget), c.victims)
        << "entries " << c.budget.entries << ", idle " << c.budget.idleEntries;
  }
}
}  // namespace
}  // namespace tessera::gx
