/*
 * Checks what a render mode does to the frame buffer's size and to the picture's aspect.
 * `RenderModeState` starts at 640 x 528 and takes modes through `configure`, which reports whether
 * the logical size changed; the state then answers with a logical size, a visible size and a
 * correction factor. The factor's formula is also tested alone, through `aspect_correction`. Each
 * test makes its own state, since the result of `configure` depends on the mode before it.
 */
#include "tessera/window/render_mode.h"

#include <gtest/gtest.h>

namespace tessera::vi {
namespace {
// The format sits above the two lowest bits of `viTVmode`, hence the shifts; those two bits stay
// zero here.
constexpr uint32_t kNtsc = 0 << 2;
constexpr uint32_t kPal = 1 << 2;
constexpr uint32_t kDebugPal = 4 << 2;
constexpr uint32_t kEurgb60 = 5 << 2;

// Fields not named here stay zero.
GXRenderModeObj Mode(uint32_t tvMode, uint16_t fbWidth, uint16_t efbHeight, uint16_t viWidth, uint16_t viHeight) {
  GXRenderModeObj mode{};
  mode.viTVmode = tvMode;
  mode.fbWidth = fbWidth;
  mode.efbHeight = efbHeight;
  mode.viWidth = viWidth;
  mode.viHeight = viHeight;
  return mode;
}

TEST(RenderModeTest, UnconfiguredIsTheMinimumEfb) {
  RenderModeState state;
  EXPECT_EQ(state.configured_fb_size(), std::make_pair(640u, 528u));
  EXPECT_EQ(state.visible_fb_size(), std::make_pair(640u, 528u));
  EXPECT_EQ(state.present_aspect_correction(), 1.0f);
}

struct SizeCase {
  uint16_t fbWidth;
  uint16_t efbHeight;
  std::pair<uint32_t, uint32_t> logical;
  // Whether the logical size moved away from the starting 640 x 528, not whether the mode differs.
  bool resized;
};

class RenderModeSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RenderModeSizeTest, LogicalSizeIsClampedVisibleSizeIsNot) {
  const SizeCase& c = GetParam();
  RenderModeState state;
  const GXRenderModeObj mode = Mode(kNtsc, c.fbWidth, c.efbHeight, 640, 480);
  // For 608 x 456 the logical size is raised to 640 x 528, which it already was, so the answer is
  // false although the visible size becomes 608 x 456.
  EXPECT_EQ(state.configure(&mode), c.resized);
  EXPECT_EQ(state.configured_fb_size(), c.logical);
  EXPECT_EQ(state.visible_fb_size(), (std::pair<uint32_t, uint32_t>{c.fbWidth, c.efbHeight}));
  EXPECT_FALSE(state.configure(&mode)) << "the same mode again changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderModeSizeTest,
                         ::testing::Values(SizeCase{608, 456, {640, 528}, false}, SizeCase{640, 528, {640, 528}, false},
                                           SizeCase{704, 528, {704, 528}, true}, SizeCase{640, 574, {640, 574}, true}));

TEST(RenderModeTest, NullModeReturnsToTheMinimumAndReportsOnlyARealChange) {
  RenderModeState state;
  // Null on a fresh state changes nothing; after the 704-wide mode it does, so the same call then
  // returns true.
  EXPECT_FALSE(state.configure(nullptr));
  const GXRenderModeObj wide = Mode(kNtsc, 704, 528, 640, 480);
  EXPECT_TRUE(state.configure(&wide));
  EXPECT_TRUE(state.configure(nullptr));
  EXPECT_EQ(state.configured_fb_size(), std::make_pair(640u, 528u));
  EXPECT_EQ(state.present_aspect_correction(), 1.0f);
}

struct CorrectionCase {
  uint32_t tvMode;
  uint16_t viWidth;
  uint16_t viHeight;
  float expected;
};

class AspectCorrectionTest : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P(AspectCorrectionTest, UsesTheFormatsActivePicture) {
  const CorrectionCase& c = GetParam();
  // The expected factors are rounded to four decimals, hence the tolerance. A zero width or height
  // gives the neutral 1.0 instead of a division by zero.
  EXPECT_NEAR(aspect_correction(Mode(c.tvMode, 640, 528, c.viWidth, c.viHeight)), c.expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Formats, AspectCorrectionTest,
                         ::testing::Values(CorrectionCase{kNtsc, 640, 480, 0.9116f},
                                           CorrectionCase{kEurgb60, 640, 480, 0.9116f},
                                           CorrectionCase{kPal, 640, 574, 0.9149f},
                                           CorrectionCase{kDebugPal, 640, 574, 0.9149f},
                                           CorrectionCase{kNtsc, 640, 0, 1.0f},
                                           CorrectionCase{kPal, 0, 574, 1.0f}));
}  // namespace
}  // namespace tessera::vi
