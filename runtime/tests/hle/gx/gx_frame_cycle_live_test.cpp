// The draw-done override between a frame's end and the next begin, on a running renderer in a child process: the
// game's present ended the frame and an exception left it before its begin.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../../../tessera/tests/renderer_session.h"
#include "hle/gx/gx_frame_boundary.h"
#include "live_gx_bridge.h"
#include "support/death_test_style.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/present.h"

namespace {
// Ends the child when what it runs has not returned by then: it waits for a begin nobody makes.
void StartWatchdog() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    gx_live::Exit(3, "a call between the frame's end and the next begin did not return");
  }).detach();
}

[[noreturn]] void DrawDoneAndEndAfterAnEndWithoutABegin() {
  gx_live::Start();
  StartWatchdog();
  tessera_end_frame();
  GX__DrawDone_800350e0();
  tessera_end_frame();
  if (!tessera_begin_frame()) gx_live::Exit(4, "the frame after did not begin");
  tessera_wait_for_frame_worker();
  tessera::wait_for_presenter_idle();
  const uint64_t presents = tessera::surface_present_count();
  gx_live::NextFrame();
  tessera_wait_for_frame_worker();
  tessera::wait_for_presenter_idle();
  if (tessera::surface_present_count() != presents + 1) gx_live::Exit(5, "the frame after was not presented");
  gx_live::Exit(0, "the draw done and the next end returned, and the next frame was presented");
}

TEST(GxFrameCycleLiveTest, ADrawDoneAndAnEndBetweenAnEndAndTheNextBeginReturn) {
  if (!tessera::testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(DrawDoneAndEndAfterAnEndWithoutABegin(), testing::ExitedWithCode(0), "the next frame was presented");
}
}  // namespace
