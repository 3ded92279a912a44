// The window placement the process's event pump saves: the pump goes on while its write is held up, and the write
// (here of a file the reader refuses, which it says and leaves as it is) is done once it can be.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "config/runtime_config_file.h"
#include "hle/vi/aspect_policy.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"
#include "window/window_events.h"
#include "window/window_placement.h"

namespace {
using namespace std::chrono_literals;

// Far longer than a pump takes: only a pump that waits for the write waits this long.
constexpr auto kDeadline = 60s;

TesseraEvent Resized(uint32_t width, uint32_t height) {
  TesseraEvent event{};
  event.kind = TESSERA_WINDOW_RESIZED;
  event.windowSize.width = width;
  event.windowSize.height = height;
  return event;
}

class WindowPlacementSave : public ::testing::Test {
 protected:
  void SetUp() override { WindowPlacementPersistence::Process().Started({854, 480}, std::nullopt); }
  // The setters patch the process's snapshot (loaded at the start, before any pump): later tests get it back.
  void TearDown() override {
    WindowPlacementPersistence::Process().Started({854, 480}, std::nullopt);
    g_qzrDynamicAspectSurfacePending = false;
    RuntimeConfigFile::Get() = saved_;
  }

  // A resize, then a pump once the quiet period has passed, which saves it.
  static void ResizeAndWaitOutTheQuietPeriod() {
    const TesseraEvent resized[2] = {Resized(1000, 600), TesseraEvent{}};
    ProcessTesseraEvents(resized);
    std::this_thread::sleep_for(WindowPlacement::kQuietPeriod + 10ms);
    const TesseraEvent none[1] = {TesseraEvent{}};
    ProcessTesseraEvents(none);
  }

  test_support::TempFolder temp_;
  test_support::ScopedUserData userData_{temp_.path()};
  const RuntimeUserConfig saved_ = RuntimeConfigFile::Get();
};

// The writer's report of a file it refuses is held up, as by a terminal that does not read: the game's pump does
// not wait for it.
TEST_F(WindowPlacementSave, ThePumpDoesNotWaitForTheWrite) {
  const std::string refused = "[video\nwindow_width = 1\n";
  test_support::WriteFile(temp_ / "Config.toml", refused);
  testing::internal::CaptureStderr();
  flockfile(stderr);
  std::future<void> pump = std::async(std::launch::async, &ResizeAndWaitOutTheQuietPeriod);
  const bool pumped = pump.wait_for(kDeadline) == std::future_status::ready;
  funlockfile(stderr);
  pump.wait();
  EXPECT_TRUE(pumped) << "the pump waited for the write";
  EXPECT_FALSE(RuntimeConfigFile::FlushSettings());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[runtime-config] Leaving " + (temp_ / "Config.toml").string() +
                     " unchanged: it is not valid TOML ("),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("; video.window_height is not saved\n"), std::string::npos) << log;
  EXPECT_EQ(test_support::ReadFile(temp_ / "Config.toml"), refused);
}
}  // namespace
