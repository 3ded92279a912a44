// The interpolation rate and the slot target's adaptation to late frames, with its info lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "tessera/interpolation/frame_interpolation.h"

namespace tessera::gx {
namespace {
// Reads the target from a fresh diagnostics snapshot on each call, so a test can compare it right
// after any window or rate change.
uint32_t SlotTarget() {
  TesseraFrameInterpolationDiagnostics d{};
  get_frame_interpolation_diagnostics(d);
  return d.slotTarget;
}

uint64_t SlotReductions() {
  TesseraFrameInterpolationDiagnostics d{};
  get_frame_interpolation_diagnostics(d);
  return d.slotReductions;
}

// One 60-frame window whose first `late` frames overran.
void Window(uint32_t late) {
  // The late frames come first: Window(45) reports 45 times false, then 15 times true. Sixty
  // reports complete one window, so consecutive calls never share frames.
  for (uint32_t frame = 0; frame < 60; ++frame) report_producer_paced(frame >= late);
}

std::vector<std::string> InfoLines(const testing::ScopedLogCapture& capture) {
  std::vector<std::string> lines;
  for (const testing::LogLine& line : capture.lines()) {
    // Keeps only info lines of this one module, in log order, so output from elsewhere can't
    // disturb the exact list comparisons.
    if (line.level == LOG_INFO && line.module == "tessera::gx::interp") lines.push_back(line.message);
  }
  return lines;
}

class PacingTest : public ::testing::Test {
 protected:
  // The rate is global state that outlives a test; setting it to 0 keeps one test's rate and
  // target out of the next.
  void TearDown() override { set_frame_interpolation_fps(0); }
};

TEST_F(PacingTest, OnlyThreeRatesTurnInterpolationOn) {
  // Each row holds the requested fps, the rate then stored, and the slots, which are fps / 60 - 1:
  // 240 gives 3. An unsupported rate such as 144 turns interpolation off instead of being rounded
  // to a neighbour.
  for (const auto& [fps, rate, slots] : std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
           {120, 120, 1}, {180, 180, 2}, {240, 240, 3}, {144, 0, 0}, {60, 0, 0}, {0, 0, 0}}) {
    EXPECT_EQ(set_frame_interpolation_fps(fps), slots) << fps;
    EXPECT_EQ(detail::g_frameInterpolationFps, rate) << fps;
    EXPECT_EQ(SlotTarget(), slots) << fps;
  }
}

TEST_F(PacingTest, LateWindowsLowerTheTargetOneStepEachDownToZero) {
  set_frame_interpolation_fps(240);
  testing::ScopedLogCapture capture;
  // Starting from 3, the fourth late window finds the target already at 0 and leaves it there.
  for (uint32_t expected : {2u, 1u, 0u, 0u}) {
    Window(45);
    EXPECT_EQ(SlotTarget(), expected);
  }
  // The window that met the floor counts as no reduction and logs nothing, hence three of each for
  // four windows.
  EXPECT_EQ(SlotReductions(), 3u);
  EXPECT_EQ(InfoLines(capture),
            (std::vector<std::string>{"interpolation slots reduced to 2: 45/60 frames overran their retrace budget",
                                      "interpolation slots reduced to 1: 45/60 frames overran their retrace budget",
                                      "interpolation slots reduced to 0: 45/60 frames overran their retrace budget"}));
}

TEST_F(PacingTest, EarlyWindowsRestoreTheTargetOneStepEachUpToTheRateMaximum) {
  set_frame_interpolation_fps(240);
  Window(60);
  Window(60);
  // Windows with 60, 60 and 50 late frames also cost one step each, so how late a window is
  // doesn't change the step size: 3, 2, 1, 0.
  Window(50);
  ASSERT_EQ(SlotTarget(), 0u);
  // Capturing starts only now, which leaves the reduction lines above out of the expected list.
  testing::ScopedLogCapture capture;
  for (uint32_t expected : {1u, 2u, 3u, 3u}) {
    Window(15);
    EXPECT_EQ(SlotTarget(), expected);
  }
  EXPECT_EQ(InfoLines(capture),
            (std::vector<std::string>{"interpolation slots restored to 1: 15/60 frames overran their retrace budget",
                                      "interpolation slots restored to 2: 15/60 frames overran their retrace budget",
                                      "interpolation slots restored to 3: 15/60 frames overran their retrace budget"}));
}

TEST_F(PacingTest, MiddlingWindowsKeepTheTarget) {
  set_frame_interpolation_fps(180);
  Window(45);
  ASSERT_EQ(SlotTarget(), 1u);
  testing::ScopedLogCapture capture;
  // 45 late frames lower the target and 15 raise it, so 16 and 44 are the outermost counts that
  // must do neither.
  for (uint32_t late : {16u, 30u, 44u}) {
    Window(late);
    EXPECT_EQ(SlotTarget(), 1u) << late;
  }
  EXPECT_TRUE(InfoLines(capture).empty());
}

TEST_F(PacingTest, SettingTheRateResetsWindowAndCounters) {
  set_frame_interpolation_fps(240);
  Window(45);
  // Leaves the window one report short of complete.
  for (uint32_t frame = 0; frame < 59; ++frame) report_producer_paced(false);
  // Setting the same rate again still resets: the reduction counted above is cleared, the target
  // returns from 2 to 3 and the 59 pending frames are dropped.
  set_frame_interpolation_fps(240);
  EXPECT_EQ(SlotReductions(), 0u);
  EXPECT_EQ(SlotTarget(), 3u);
  report_producer_paced(false);  // the 60th late frame of the old window would have lowered the target
  EXPECT_EQ(SlotTarget(), 3u);
}
}  // namespace
}  // namespace tessera::gx
