/*
 * Checks two pure size calculations against fixed results, with no window or GPU. The first takes
 * the window's pixels, the EFB size and a set of rules, and gives the frame buffer's size; each
 * table row names one rule combination and runs as its own test. The second turns a requested
 * window size into the one to open with.
 */
#include <gtest/gtest.h>

#include "tessera/window/window.h"

namespace tessera::window {
namespace {
struct FrameBufferCase {
  const char* name;
  Size pixels;
  Size efb;
  FrameBufferRules rules;
  Size expected;
};

class FrameBufferSizeTest : public ::testing::TestWithParam<FrameBufferCase> {};

TEST_P(FrameBufferSizeTest, FollowsTheAspectRules) {
  const FrameBufferCase& c = GetParam();
  const Size got = frame_buffer_size(c.pixels, c.efb, c.rules);
  EXPECT_EQ(got.width, c.expected.width);
  EXPECT_EQ(got.height, c.expected.height);
}

// Rows can be checked by hand. `fit_auto` keeps the EFB's shape at the window's height: 1080 x 640
// / 528 = 1309. `forced_auto` gives 16:9: 1000 x 9 / 16 = 562.5, rounded to 563.
// `window_aspect_floor` would reach 6400 high by shape alone but stops at 2160, and an empty
// window still gives 1 x 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, FrameBufferSizeTest,
    ::testing::Values(FrameBufferCase{"fit_auto", {1920, 1080}, {640, 528}, {0.0f, true, false}, {1309, 1080}},
                      FrameBufferCase{"fit_scaled", {1920, 1080}, {640, 528}, {2.0f, true, false}, {1280, 1056}},
                      FrameBufferCase{"fit_small_window", {320, 240}, {640, 528}, {0.0f, true, false}, {640, 528}},
                      FrameBufferCase{"forced_auto", {1000, 1000}, {640, 528}, {0.0f, true, true}, {1000, 563}},
                      FrameBufferCase{"forced_scaled_narrow", {1000, 1000}, {640, 528}, {1.0f, true, true}, {939, 528}},
                      FrameBufferCase{"forced_scaled_wide", {1000, 1000}, {1000, 500}, {1.0f, true, true}, {1000, 563}},
                      FrameBufferCase{"window_aspect_wide", {800, 600}, {640, 528}, {1.0f, false, false}, {704, 528}},
                      FrameBufferCase{"window_aspect_tall", {600, 800}, {640, 528}, {1.0f, false, false}, {640, 853}},
                      FrameBufferCase{"window_aspect_floor", {100, 1000}, {640, 528}, {1.0f, false, false}, {640, 2160}},
                      FrameBufferCase{"window_pixels", {800, 600}, {640, 528}, {0.0f, false, false}, {800, 600}},
                      FrameBufferCase{"empty_window", {0, 0}, {640, 528}, {0.0f, false, false}, {1, 1}}),
    [](const ::testing::TestParamInfo<FrameBufferCase>& info) { return std::string(info.param.name); });

TEST(InitialWindowSizeTest, DefaultsAndMinimum) {
  // A width of zero selects the default for both sides, so the 480 is dropped; a negative width is
  // only raised to the minimum of 640.
  EXPECT_EQ(initial_window_size(0, 480), (Size{1280, 960}));
  EXPECT_EQ(initial_window_size(600, 400), (Size{640, 480}));
  EXPECT_EQ(initial_window_size(854, 480), (Size{854, 480}));
  EXPECT_EQ(initial_window_size(-5, 700), (Size{640, 700}));
}
}  // namespace
}  // namespace tessera::window
