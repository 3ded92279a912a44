/*
 * Checks how viewport, scissor, draw and palette conversion calls are recorded into render passes,
 * and how rectangles and depth ranges are converted for the encoder. The recording calls work on
 * globals: the pass list, the current pass index and the cached viewport and scissor. Fixture
 * tests therefore reset these on both sides, open a pass with OpenPass and then read its command
 * list directly. The conversion and label tests need no pass.
 */
#include "tessera/frame/render_pass.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "tessera/frame/offscreen.h"

namespace tessera::gfx {
namespace {
// Starts and ends with no recorded passes and default caches.
class RenderPassTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    // Releasing comes before the clear, since it is what hands a pass's command list to the pool.
    // The pool itself is not emptied, so lists can carry over between tests.
    for (RenderPass& pass : g_renderPasses) release_render_pass(pass);
    g_renderPasses.clear();
    g_currentRenderPass = kNoRenderPass;
    g_cachedViewport = {};
    g_cachedScissor = {};
  }
  static void OpenPass() {
    push_render_pass(RenderPass{});
    // Computed after the push, so that it names the new last pass; with kNoRenderPass left in
    // place, draws would be dropped.
    g_currentRenderPass = static_cast<uint32_t>(g_renderPasses.size() - 1);
  }
};

TEST_F(RenderPassTest, ViewportIsRecordedOnlyOnChange) {
  OpenPass();
  const webgpu::Viewport viewport{0, 0, 640, 480, 0, 1};
  set_viewport(viewport);
  set_viewport(viewport);
  // Only znear differs from the cached viewport, so the comparison has to cover the depth range
  // too.
  set_viewport({0, 0, 640, 480, 0.5f, 1});
  ASSERT_EQ(g_renderPasses[0].commands.size(), 2u);
  EXPECT_EQ(g_renderPasses[0].commands[0].type, CommandType::SetViewport);
  EXPECT_EQ(g_renderPasses[0].commands[1].data.viewport.znear, 0.5f);
}

// Every pass begins with the cached values, so a viewport or scissor without a pass is no loss and no warning.
TEST_F(RenderPassTest, ViewportAndScissorWithoutAPassAreOnlyCached) {
  testing::ScopedLogCapture capture;
  set_viewport({1, 2, 3, 4, 0, 1});
  set_scissor({1, 2, 3, 4});
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(g_cachedViewport.left, 1.0f);
  EXPECT_EQ(g_cachedScissor.height, 4);
  OpenPass();
  // The cache has held this rectangle since before the pass was opened, so setting it again
  // records nothing.
  set_scissor({1, 2, 3, 4});
  EXPECT_TRUE(g_renderPasses[0].commands.empty());
}

TEST_F(RenderPassTest, DrawsAndPaletteConversionsWithoutAPassAreDropped) {
  testing::ScopedLogCapture capture;
  const uint32_t draws = g_drawCallCount;
  push_draw_command(gx::DrawData{});
  queue_palette_conv(tex_palette_conv::ConvRequest{});
  // The fixture does not reset this counter, hence the difference. A dropped draw still counts, a
  // dropped conversion does not.
  EXPECT_EQ(g_drawCallCount, draws + 1);
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[0].message, "Dropping command Draw");
  EXPECT_EQ(capture.lines()[1].message, "Dropping palette conversion without an active render pass");
  OpenPass();
  queue_palette_conv(tex_palette_conv::ConvRequest{2, nullptr, nullptr, nullptr});
  ASSERT_EQ(g_renderPasses[0].paletteConversions.size(), 1u);
  EXPECT_EQ(g_renderPasses[0].paletteConversions[0].variant, 2);
}

// A run of GX draws can be extended only from its last command, and only when that is a GX draw.
TEST_F(RenderPassTest, OnlyATrailingGxDrawCanBeExtended) {
  EXPECT_EQ(get_last_draw_command(), nullptr);
  OpenPass();
  EXPECT_EQ(get_last_draw_command(), nullptr);
  gx::DrawData draw{};
  draw.vertexCount = 3;
  push_draw_command(draw);
  gx::DrawData* last = get_last_draw_command();
  ASSERT_NE(last, nullptr);
  // The pointer leads to the recorded command and not to a copy: 3 + 3 vertices show up as 6 in
  // the list.
  last->vertexCount += 3;
  EXPECT_EQ(g_renderPasses[0].commands[0].data.draw.gx.vertexCount, 6u);
  EXPECT_EQ(g_renderPasses[0].commands[0].data.draw.shaderType, ShaderType::Gx);
  // This differs from the zeroed cache, so it is recorded and becomes the last command, which ends
  // the run of draws.
  set_scissor({0, 0, 8, 8});
  EXPECT_EQ(get_last_draw_command(), nullptr);
}

struct ScissorCase {
  ClipRect rect;
  ScissorArgs expected;
};
class ScissorClipTest : public ::testing::TestWithParam<ScissorCase> {};

TEST_P(ScissorClipTest, ClipsToTheTarget) {
  EXPECT_EQ(clipped_scissor(GetParam().rect, WGPUExtent3D{640, 480, 1}), GetParam().expected);
}

// Both edges are clamped to the target and the size is what remains between them: -10 + 100 ends
// at 90, so the width is 90. A rectangle wholly outside gets size 0 on that axis. In the last case
// x + width exceeds 32 bits signed, so the edge needs a wider type.
INSTANTIATE_TEST_SUITE_P(Table, ScissorClipTest,
                         ::testing::Values(ScissorCase{{0, 0, 640, 480}, {0, 0, 640, 480}},
                                           ScissorCase{{-10, -20, 100, 100}, {0, 0, 90, 80}},
                                           ScissorCase{{600, 400, 100, 100}, {600, 400, 40, 80}},
                                           ScissorCase{{-200, 10, 100, 10}, {0, 10, 0, 10}},
                                           ScissorCase{{10, -50, 10, 20}, {10, 0, 10, 0}},
                                           ScissorCase{{700, 500, 10, 10}, {640, 480, 0, 0}},
                                           ScissorCase{{0x7FFFFFF0, 0, 0x7FFFFFFF, 1}, {640, 0, 0, 1}}));

TEST(RenderPassEncodingTest, DepthRangeIsReversed) {
  const ViewportArgs args = encoded_viewport({1, 2, 3, 4, 0.25f, 0.75f});
  EXPECT_EQ(args.minDepth, 0.25f);
  EXPECT_EQ(args.maxDepth, 0.75f);
  const ViewportArgs full = encoded_viewport({0, 0, 1, 1, 0, 1});
  EXPECT_EQ(full.minDepth, 0.0f);
  EXPECT_EQ(full.maxDepth, 1.0f);
  // The ranges above mirror onto themselves, so only this one shows the reversal: the minimum is 1
  // - 0.2 and the maximum 1 - 0.1.
  const ViewportArgs near = encoded_viewport({0, 0, 1, 1, 0.1f, 0.2f});
  EXPECT_FLOAT_EQ(near.minDepth, 0.8f);
  EXPECT_FLOAT_EQ(near.maxDepth, 0.9f);
}

TEST_F(RenderPassTest, PoolKeepsAtMost32CommandLists) {
  std::vector<RenderPass> passes(40);
  for (RenderPass& pass : passes) pass.commands.reserve(4);
  for (RenderPass& pass : passes) release_render_pass(pass);
  // Eight of the 40 lists find no room. Releasing more than the limit makes the count independent
  // of what earlier tests left in the pool.
  EXPECT_EQ(pooled_command_lists(), 32u);
  RenderPass* reused = push_render_pass(RenderPass{});
  // A reused list keeps its allocation but not its commands.
  EXPECT_GE(reused->commands.capacity(), 4u);
  EXPECT_TRUE(reused->commands.empty());
  EXPECT_EQ(pooled_command_lists(), 31u);
}

TEST(RenderPassLabelTest, SixteenNumberedLabels) {
  EXPECT_STREQ(render_pass_label(0), "Render pass 0");
  EXPECT_STREQ(render_pass_label(15), "Render pass 15");
  // Index 16 is the first past the numbered labels and gets the plain one.
  EXPECT_STREQ(render_pass_label(16), "Render pass");
}
}  // namespace
}  // namespace tessera::gfx
