// Closing the window finishes the input tape, saves the waiting placement to Config.toml and ends the run at
// once with 0; a tape that cannot be finished ends it with 1.
#include <gtest/gtest.h>

#include "config/runtime_config_file.h"
#include "hle/netplay/input_tape.h"
#include "window/window_close_exit.h"
#include "window/window_events.h"
#include "support/limited_space.h"
#include "support/temp_folder.h"
#include "support/death_test_style.h"

namespace {
// Moves and resizes the window, then closes it.
void PumpMoveResizeClose() {
  // The exit comes after the move and the resize because handling it ends the process; an event
  // placed behind it would not be seen.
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

// The child's own exit code 3 stands for event handling that returned: only an exit from inside it
// can give the expected 0.
TEST(WindowCloseDeathTest, WaitingPlacementIsSavedBeforeTheExit) {
  // Forked, not re-run: the child must write into this test's folder.
  const test_support::ScopedDeathTestStyle deathTestStyle("fast");
  test_support::TempFolder userData;
  // Set before the fork, so the child inherits it and writes where the parent will look.
  test_support::ScopedEnvironment variable("TORVIK_USERDATA_DIR", userData.path().string());
  EXPECT_EXIT(
      {
        PumpMoveResizeClose();
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
  // EXPECT_EXIT has waited for the child by now. Its memory is gone, so whatever is found here
  // really reached the disk.
  const std::string config = test_support::ReadFile(userData / "Config.toml");
  // The newline belongs to the searched text: without it, "window_width = 800" would also match
  // 8000.
  for (const char* line : {"window_width = 800\n", "window_height = 600\n", "window_x = 12\n", "window_y = -34\n"}) {
    EXPECT_NE(config.find(line), std::string::npos) << line << "in\n" << config;
  }
}

// Closes without a move or resize before it and compares the whole file, so even a rewritten line
// or a changed order would fail.
TEST(WindowCloseDeathTest, AnUnchangedWindowWritesNothing) {
  const test_support::ScopedDeathTestStyle deathTestStyle("fast");
  test_support::TempFolder userData;
  test_support::ScopedEnvironment variable("TORVIK_USERDATA_DIR", userData.path().string());
  // Runs before the snapshot, so anything this call writes is already part of the text compared
  // later.
  RuntimeConfigFile::EnsureConfigFile();
  const std::string before = test_support::ReadFile(userData / "Config.toml");
  TesseraEvent events[2] = {};
  events[0].kind = TESSERA_EXIT;
  EXPECT_EXIT(
      {
        ProcessTesseraEvents(events);
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(test_support::ReadFile(userData / "Config.toml"), before);
}

// Calls the exit function directly, without events. No exit follows it in the child: if it
// returned, the death test would fail because the child did not die. No batch is recorded, hence
// the count of 0.
TEST(WindowCloseDeathTest, ARecordedTapeIsClosedBeforeTheExit) {
  const test_support::ScopedDeathTestStyle deathTestStyle("fast");
  test_support::TempFolder folder;
  test_support::ScopedEnvironment userData("TORVIK_USERDATA_DIR", folder.path().string());
  test_support::ScopedEnvironment record("TORVIK_INPUT_RECORD", (folder / "run.tape").string());
  // Removes a replay setting inherited from the caller's shell, so that only recording is asked
  // for.
  test_support::ScopedEnvironment replay("TORVIK_INPUT_REPLAY", std::nullopt);
  EXPECT_EXIT(
      {
        Quenbrisk::Netplay::InputTape::InitializeFromEnvironment();
        ExitForTesseraWindowClose();
      },
      testing::ExitedWithCode(0), "\\[quenbrisk\\] motion tape closed after 0 batches");
}

TEST(WindowCloseDeathTest, ATapeThatCannotBeFinishedEndsTheRunWithOne) {
  const test_support::ScopedDeathTestStyle deathTestStyle("fast");
  test_support::TempFolder folder;
  // A full filesystem for the tape: the captured standard error of the child stays elsewhere.
  test_support::LimitedSpace space(folder / "full", test_support::LimitedSpace::Kind::Tmpfs);
  // Mounting needs rights that some machines do not grant; there the test is skipped, not failed.
  if (!space.available()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  space.LeaveRoom(0);
  // User data goes to the outer folder, so of the two paths only the tape lies on the full
  // filesystem.
  test_support::ScopedEnvironment userData("TORVIK_USERDATA_DIR", folder.path().string());
  test_support::ScopedEnvironment record("TORVIK_INPUT_RECORD", (folder / "full" / "run.tape").string());
  test_support::ScopedEnvironment replay("TORVIK_INPUT_REPLAY", std::nullopt);
  // Both the code 1 and the message are required, so an exit with 1 for another reason does not
  // pass. The pattern stops before the rest of the message, and the brackets are escaped to match
  // literally.
  EXPECT_EXIT(
      {
        Quenbrisk::Netplay::InputTape::InitializeFromEnvironment();
        ExitForTesseraWindowClose();
      },
      testing::ExitedWithCode(1), "\\[quenbrisk\\] motion tape close failed: Could not close ");
}
}  // namespace
