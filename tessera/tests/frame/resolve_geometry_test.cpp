/*
 * Checks the geometry of copying a rectangle out of a render target, mostly one of 640x480. The
 * functions tested clamp the rectangle, decide whether a plain copy will do or a blit is needed,
 * find the area to snapshot, fold clears into a pass load and fill the twelve floats of the copy
 * uniform block. Each test passes its values directly and shares no state with the others.
 */
#include "tessera/frame/resolve_geometry.h"

#include <gtest/gtest.h>

namespace tessera::gfx {
namespace {
bool operator==(const ClipRect& a, const ClipRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

struct RectCase {
  ClipRect rect;
  ClipRect clamped;
};
class ResolveRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(ResolveRectTest, ClampsIntoA640x480Target) {
  const ClipRect got = clamp_resolve_rect(GetParam().rect, 640, 480);
  // EXPECT_TRUE would print only a false condition, so the rectangle is streamed by hand.
  EXPECT_TRUE(got == GetParam().clamped) << got.x << "," << got.y << " " << got.width << "x" << got.height;
}

// Unlike the scissor, a resolve rectangle is never empty: the start is held to 0..639 across and
// the size to at least 1, so x = 700 becomes 639 with width 1. The last case adds up to more than
// a signed 32-bit end can hold.
INSTANTIATE_TEST_SUITE_P(Table, ResolveRectTest,
                         ::testing::Values(RectCase{{-5, -5, 20, 20}, {0, 0, 15, 15}},
                                           RectCase{{700, 10, 5, 5}, {639, 10, 1, 5}},
                                           RectCase{{0, 0, 640, 480}, {0, 0, 640, 480}},
                                           RectCase{{600, 470, 100, 100}, {600, 470, 40, 10}},
                                           RectCase{{-50, 0, 10, 480}, {0, 0, 1, 480}},
                                           RectCase{{10, 20, 0, 0}, {10, 20, 1, 1}},
                                           RectCase{{0x7FFFFFF0, 0, 0x7FFFFFFF, 1}, {639, 0, 1, 1}}));

TEST(ResolveSourceTest, FloatRectangleKeepsItsEndInsideTheTarget) {
  const Vec4 a = clamp_resolve_source({-4.5f, 10.25f, 20, 30}, 640, 480);
  // z and w are width and height. Moving the start from -4.5 to 0 keeps the end at 15.5, so the
  // width shrinks from 20 to 15.5.
  EXPECT_FLOAT_EQ(a.x, 0);
  EXPECT_FLOAT_EQ(a.z, 15.5f);
  EXPECT_FLOAT_EQ(a.y, 10.25f);
  EXPECT_FLOAT_EQ(a.w, 30);
  const Vec4 b = clamp_resolve_source({700, 470.5f, 5, 100}, 640, 480);
  EXPECT_FLOAT_EQ(b.x, 640);
  EXPECT_FLOAT_EQ(b.z, 1);  // at least one pixel
  EXPECT_FLOAT_EQ(b.w, 9.5f);
}

TEST(ResolveBlitTest, OnlyAnExactSameSizeCopyAvoidsTheBlit) {
  const ClipRect rect{10, 20, 64, 32};
  const Vec4 exact{10, 20, 64, 32};
  // The baseline that needs no blit; the calls expecting true each change one argument of it.
  EXPECT_FALSE(resolve_needs_blit(true, exact, rect, false, false, false, 64, 32));
  // An offset of 0.005 pixel still counts as exact, half a pixel does not.
  EXPECT_FALSE(resolve_needs_blit(true, {10.005f, 20, 64, 32}, rect, false, false, false, 64, 32));
  EXPECT_TRUE(resolve_needs_blit(true, {10.5f, 20, 64, 32}, rect, false, false, false, 64, 32));
  EXPECT_TRUE(resolve_needs_blit(false, exact, rect, false, false, false, 64, 32));
  EXPECT_TRUE(resolve_needs_blit(true, exact, rect, true, false, false, 64, 32));
  EXPECT_TRUE(resolve_needs_blit(true, exact, rect, false, true, false, 64, 32));
  EXPECT_TRUE(resolve_needs_blit(true, exact, rect, false, false, true, 64, 32));
  EXPECT_TRUE(resolve_needs_blit(true, exact, rect, false, false, false, 32, 32));  // scaled
}

TEST(ResolveSnapshotTest, TightAreaWithFilterMargins) {
  EXPECT_EQ(resolve_snapshot_area({10.5f, 20, 30, 40}, true, false, false, 640, 480), (SnapshotArea{0, 0, 640, 480}));
  // The area grows outwards to whole pixels: 10.5 rounds down to 10 and the end 40.5 up to 41,
  // giving width 31.
  EXPECT_EQ(resolve_snapshot_area({10.5f, 20, 30, 40}, false, false, false, 640, 480),
            (SnapshotArea{10, 20, 31, 40}));
  // This flag adds one pixel on every side, so 10..41 becomes 9..42. The next one adds rows only,
  // above and below.
  EXPECT_EQ(resolve_snapshot_area({10.5f, 20, 30, 40}, false, true, false, 640, 480),
            (SnapshotArea{9, 19, 33, 42}));
  EXPECT_EQ(resolve_snapshot_area({10, 20, 30, 40}, false, false, true, 640, 480), (SnapshotArea{10, 19, 30, 42}));
  // The margins must not reach outside the target, so the area is cut back to it.
  EXPECT_EQ(resolve_snapshot_area({0.5f, 0, 640, 480}, false, true, true, 640, 480), (SnapshotArea{0, 0, 640, 480}));
}

TEST(ResolveClearTest, WholeTargetClearsFoldIntoTheLoad) {
  const ClipRect whole{0, 0, 640, 480};
  // The first two results are the colour and depth clears done by the load. The third is set when
  // a requested clear could not be folded, the fourth when the rectangle covers the target, even
  // with nothing to clear.
  EXPECT_EQ(fold_resolve_clears(whole, 640, 480, true, true, true), (ResolveClears{true, true, false, true}));
  EXPECT_EQ(fold_resolve_clears({0, 0, 10, 10}, 640, 480, true, true, true),
            (ResolveClears{false, false, true, false}));
  // Colour without alpha can never be a load clear.
  EXPECT_EQ(fold_resolve_clears(whole, 640, 480, true, false, false), (ResolveClears{false, false, true, true}));
  EXPECT_EQ(fold_resolve_clears(whole, 640, 480, false, false, true), (ResolveClears{false, true, false, true}));
  EXPECT_EQ(fold_resolve_clears(whole, 640, 480, false, false, false), (ResolveClears{false, false, false, true}));
  // Larger than the target on every side, so it counts as whole.
  EXPECT_EQ(fold_resolve_clears({-5, -5, 700, 500}, 640, 480, true, true, false),
            (ResolveClears{true, false, false, true}));
}

TEST(CopyUniformTest, BlockByHand) {
  CopyUniformInput input{{64, 48, 320, 240}, {0, 64, 0}, false, true, 0.5f, true, false};
  const std::array<float, 12> block = copy_uniform_block(input, 640, 480);
  // The rectangle is divided by the target size, 64 / 640 = 0.1. The last two entries limit the
  // sampled rows half a pixel inside an edge: the rectangle's top, 48.5, where clamped, and the
  // target's bottom, 479.5, where not.
  const std::array<float, 12> expected{0.1f, 0.1f, 0.5f, 0.5f, 0, 64, 0, 0, 1, 1, 48.5f / 480, 479.5f / 480};
  for (size_t i = 0; i < block.size(); ++i) EXPECT_FLOAT_EQ(block[i], expected[i]) << i;
  input.clampTop = false;
  input.clampBottom = true;
  input.filtered = true;
  input.scale = 2;
  const std::array<float, 12> other = copy_uniform_block(input, 640, 480);
  EXPECT_FLOAT_EQ(other[7], 1);
  EXPECT_FLOAT_EQ(other[9], 2);
  EXPECT_FLOAT_EQ(other[10], 0.5f / 480);
  // With the bottom clamped the limit is the rectangle's own last row centre, 48 + 240 - 0.5.
  EXPECT_FLOAT_EQ(other[11], 287.5f / 480);
}
}  // namespace
}  // namespace tessera::gfx
