// What Config.toml keeps of the demo's window: nothing after a run in which the user left the window alone, and the
// size and position the user gave it through the X server, which the next start opens the window with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brackenhold_run.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace brackenhold_run;

TEST_F(BrackenholdRunTest, ADefaultRunLeavesConfigTomlAsItWas) {
  MakeDemoDisc();
  const std::string before = ReadFile(userData_ / "Config.toml");
  const ChildRun run = Start(BRACKENHOLD_EXE);
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr(" window=854x480 "));
  EXPECT_EQ(ReadFile(userData_ / "Config.toml"), before) << run.output;
}

// The window is placed through the X server as it appears, while the demo still has its sixty paced frames ahead.
TEST_F(BrackenholdRunTest, AWindowTheUserPlacesIsSavedAndReopenedThere) {
  const std::string place = std::string("'") + X11_WINDOW_PLACE + "' 1000 600 37 45";
  const ChildRun placed = StartDemo("", "", place);
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(placed.exitCode, 0) << placed.output;
  ASSERT_THAT(placed.output, HasSubstr("x11_window_place: placed window")) << placed.output;
  const std::string saved = ReadFile(userData_ / "Config.toml");
  EXPECT_THAT(saved, HasSubstr("\n[video]\nwindow_width = 1000\nwindow_height = 600\nwindow_x = 37\nwindow_y = 45\n"))
      << saved;

  const ChildRun reopened = Start(BRACKENHOLD_EXE);
  ASSERT_EQ(reopened.exitCode, 0) << reopened.output;
  EXPECT_THAT(reopened.output, HasSubstr(" window=1000x600 "));
  EXPECT_EQ(ReadFile(userData_ / "Config.toml"), saved) << "a window opened where it was saved saves nothing";
}
}  // namespace
