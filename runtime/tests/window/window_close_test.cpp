// Closing the window saves the waiting placement to Config.toml and ends the run at once with 0.
#include <gtest/gtest.h>

#include "window/window_events.h"
#include "support/temp_folder.h"

namespace {
// Moves and resizes the window, then closes it.
void PumpMoveResizeClose() {
  TesseraEvent events[4] = {};
  events[0].kind = TESSERA_WINDOW_MOVED;
  events[0].windowPos = {12, -34};
  events[1].kind = TESSERA_WINDOW_RESIZED;
  events[1].windowSize.width = 800;
  events[1].windowSize.height = 600;
  events[2].kind = TESSERA_EXIT;
  events[3].kind = TESSERA_NONE;
  ProcessTesseraEvents(events);
}

TEST(WindowCloseDeathTest, WaitingPlacementIsSavedBeforeTheExit) {
  // Forked, not re-run: the child must write into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  test_support::TempFolder userData;
  test_support::ScopedEnvironment variable("TORVIK_USERDATA_DIR", userData.path().string());
  EXPECT_EXIT(
      {
        PumpMoveResizeClose();
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
  const std::string config = test_support::ReadFile(userData / "Config.toml");
  for (const char* line : {"window_width = 800\n", "window_height = 600\n", "window_x = 12\n", "window_y = -34\n"}) {
    EXPECT_NE(config.find(line), std::string::npos) << line << "in\n" << config;
  }
}
}  // namespace
