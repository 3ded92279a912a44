/*
 * Checks how logical viewports and scissors are mapped onto a render target of another size. The
 * shared input maps 640x528 onto 1280x1056, so the fit policy doubles every coordinate, while the
 * policy that does nothing must return its input even when an offset is set.
 */
#include <gtest/gtest.h>

#include "tessera/gx/render_target_mapping.h"

namespace tessera::gx {
namespace {
bool Same(const gfx::ClipRect& a, const gfx::ClipRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

RenderMappingInput Input(uint32_t policy, gfx::ClipRect scissor, int32_t offsetX = 0) {
  return {policy, {0, 0, 640, 528, 0, 1}, scissor, {offsetX, 0}, {640, 528}, {1280, 1056}};
}

TEST(RenderMapping, PolicyTwoKeepsTheLogicalValues) {
  RenderMappingInput in = Input(kPolicyNone, {10, 20, 100, 50}, 300);
  const LogicalRenderState s = map_logical_render_state(in);
  EXPECT_EQ(s.viewport, in.logicalViewport);
  EXPECT_TRUE(Same(s.scissor, {10, 20, 100, 50}));
}

TEST(RenderMapping, FitPolicyScalesScissorAndViewport) {
  const LogicalRenderState s = map_logical_render_state(Input(kPolicyFit, {10, 20, 100, 50}));
  EXPECT_TRUE(Same(s.scissor, {20, 40, 200, 100}));
  EXPECT_EQ(s.viewport, (webgpu::Viewport{0, 0, 1280, 1056, 0, 1}));
}

TEST(RenderMapping, AnEmptyScissorMapsToNothing) {
  const LogicalRenderState s = map_logical_render_state(Input(kPolicyFit, {0, 0, 0, 50}));
  EXPECT_EQ(s.scissor.width, 0);
  EXPECT_EQ(s.scissor.height, 0);
}

TEST(RenderMapping, ScissorRangesWrapEvery1024) {
  const ScissorRanges r = compute_scissor_ranges(0, 639, 1024, 640);
  ASSERT_EQ(r.count, 1u);
  EXPECT_EQ(r.ranges[0], (ScissorRange{0, 0, 640}));
  // Ranges hold an offset and a half-open span of target columns. With offset 500, coordinates 500
  // to 1023 fill columns 0 to 523; coordinate 0 then follows at column 524, which needs the offset
  // 500 - 1024 = -524, and the span is cut at 640.
  const ScissorRanges split = compute_scissor_ranges(0, 1023, 500, 640);
  ASSERT_EQ(split.count, 2u);
  EXPECT_EQ(split.ranges[0], (ScissorRange{-524, 524, 640}));
  EXPECT_EQ(split.ranges[1], (ScissorRange{500, 0, 524}));
}

TEST(RenderMapping, TheOffsetMovesTheViewportByTheChosenOrigin) {
  RenderMappingInput in = Input(kPolicyFit, {342, 0, 640, 528}, 342);
  in.logicalViewport = {342, 0, 640, 528, 0, 1};
  const LogicalRenderState s = map_logical_render_state(in);
  EXPECT_EQ(s.viewport, (webgpu::Viewport{0, 0, 1280, 1056, 0, 1}));
  EXPECT_TRUE(Same(s.scissor, {0, 0, 1280, 1056}));
}

TEST(RenderMapping, ScissorScalingClampsIntoTheTarget) {
  // Clamping comes before scaling: rows 500 to 600 are cut at 528, and the 28 left become 56.
  EXPECT_TRUE(Same(scale_logical_scissor_rect({-10, 500, 700, 100}, kPolicyFit, {640, 528}, {1280, 1056}),
                   {0, 1000, 1280, 56}));
  // An empty logical size gives no scale factor, so the rectangle passes through unchanged.
  EXPECT_TRUE(Same(scale_logical_scissor_rect({5, 5, 10, 10}, kPolicyFit, {0, 0}, {100, 100}), {5, 5, 10, 10}));
}

TEST(RenderMapping, NanComponentsNeverCountAsAChange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A plain inequality would report NaN as different from everything, itself included.
  EXPECT_FALSE(viewport_differs({nan, 0, 1, 1, 0, 1}, {5, 0, 1, 1, 0, 1}));
  EXPECT_TRUE(viewport_differs({4, 0, 1, 1, 0, 1}, {5, 0, 1, 1, 0, 1}));
}
}  // namespace
}  // namespace tessera::gx
