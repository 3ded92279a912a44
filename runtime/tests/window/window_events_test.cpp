// Window events: the quiet period before a save, windowed-only placement, minimised sizes, reports of the placement
// the window already has, aspect requests, the close, and the hand-on to the settings overlay; and the process's
// pump, which does not wait for the placement's write.
#include "window/window_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/runtime_config_file.h"
#include "hle/vi/aspect_policy.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"
#include "window/window_placement.h"

namespace {
using namespace std::chrono_literals;

TesseraEvent Moved(int32_t x, int32_t y) {
  TesseraEvent event{};
  event.kind = TESSERA_WINDOW_MOVED;
  event.windowPos = {x, y};
  return event;
}

TesseraEvent Resized(uint32_t width, uint32_t height) {
  TesseraEvent event{};
  event.kind = TESSERA_WINDOW_RESIZED;
  event.windowSize.width = width;
  event.windowSize.height = height;
  return event;
}

TesseraEvent Kind(TesseraEventKind kind) {
  TesseraEvent event{};
  event.kind = kind;
  return event;
}

class WindowEventsTest : public testing::Test {
 protected:
  WindowEventsTest()
      : placement_({[this](uint32_t w, uint32_t h) {
                      saves_.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
                      return true;
                    },
                    [this](int32_t x, int32_t y) {
                      saves_.push_back("position " + std::to_string(x) + "," + std::to_string(y));
                      return true;
                    }}) {
    hooks_.displayMode = [this] { return mode_; };
    hooks_.now = [this] { return now_; };
    hooks_.exitForWindowClose = [this] { ++exits_; };
    hooks_.markAspectSurfacePending = [this] { ++aspectRequests_; };
    hooks_.handOn = [this](const TesseraEvent* events) { handedOn_.push_back(events); };
  }

  void Pump(std::vector<TesseraEvent> events) {
    events.push_back(Kind(TESSERA_NONE));
    pumped_ = std::move(events);
    ProcessWindowEvents(pumped_.data(), placement_, hooks_);
  }

  WindowPlacement placement_;
  WindowEventHooks hooks_;
  TesseraDisplayMode mode_ = TESSERA_DISPLAY_WINDOWED;
  std::chrono::steady_clock::time_point now_{1h};
  std::vector<std::string> saves_;
  std::vector<TesseraEvent> pumped_;
  std::vector<const TesseraEvent*> handedOn_;
  int exits_ = 0;
  int aspectRequests_ = 0;
};

TEST_F(WindowEventsTest, DraggingSavesOnlyAfterTheQuietPeriod) {
  for (int step = 0; step < 10; ++step) {
    Pump({Moved(100 + step, 50)});
    now_ += 100ms;
  }
  EXPECT_TRUE(saves_.empty());
  now_ += 199ms;  // 299 ms after the last move
  Pump({});
  EXPECT_TRUE(saves_.empty());
  now_ += 1ms;
  Pump({});
  EXPECT_EQ(saves_, std::vector<std::string>{"position 109,50"});
  now_ += 1s;
  Pump({});
  EXPECT_EQ(saves_.size(), 1u);
}

TEST_F(WindowEventsTest, ResizeAndMoveAreSavedTogetherSizeFirst) {
  Pump({Resized(1280, 720), Moved(-20, 30)});
  EXPECT_EQ(aspectRequests_, 1);
  now_ += 300ms;
  Pump({});
  EXPECT_EQ(saves_, (std::vector<std::string>{"size 1280x720", "position -20,30"}));
}

TEST_F(WindowEventsTest, MinimisedSizeIsNotSavedButAsksForTheAspectAgain) {
  Pump({Resized(0, 480), Resized(640, 0)});
  EXPECT_EQ(aspectRequests_, 1);
  now_ += 1s;
  Pump({});
  placement_.Flush(true, now_);
  EXPECT_TRUE(saves_.empty());
}

TEST_F(WindowEventsTest, BorderlessAndExclusiveModesRememberNothing) {
  for (const TesseraDisplayMode mode : {TESSERA_DISPLAY_BORDERLESS, TESSERA_DISPLAY_EXCLUSIVE}) {
    mode_ = mode;
    Pump({Moved(5, 5), Resized(1920, 1080)});
  }
  EXPECT_EQ(aspectRequests_, 2);
  now_ += 1s;
  placement_.Flush(true, now_);
  EXPECT_TRUE(saves_.empty());
}

// The renderer reports the window's size again when the game resizes its frame buffer, and the system may report
// the position it gave: neither is a change of the user's, and a window dragged back saves nothing either.
TEST_F(WindowEventsTest, ReportsOfThePlacementAlreadySavedSaveNothing) {
  placement_.Started({854, 480}, WindowPlacement::Position{10, 20});
  Pump({Resized(854, 480), Moved(10, 20)});
  now_ += 1s;
  Pump({});
  Pump({Resized(1000, 600), Moved(50, 60)});
  now_ += 100ms;
  Pump({Resized(854, 480), Moved(10, 20)});
  now_ += 1s;
  Pump({});
  placement_.Flush(true, now_);
  EXPECT_TRUE(saves_.empty());
  EXPECT_EQ(aspectRequests_, 3) << "every resize report still asks for the aspect";

  Pump({Resized(1000, 600)});
  now_ += 200ms;
  Pump({Resized(1000, 600)});
  now_ += 100ms;
  Pump({});
  EXPECT_EQ(saves_, std::vector<std::string>{"size 1000x600"}) << "a repeated report does not restart the wait";
  Pump({Resized(1000, 600)});
  placement_.Flush(true, now_);
  EXPECT_EQ(saves_.size(), 1u);
}

TEST_F(WindowEventsTest, DisplayChangeAsksForTheAspectAgain) {
  Pump({Kind(TESSERA_DISPLAY_SCALE_CHANGED), Kind(TESSERA_PAUSED)});
  EXPECT_EQ(aspectRequests_, 1);
  Pump({Kind(TESSERA_PAUSED), Kind(TESSERA_CONTROLLER_ADDED)});
  EXPECT_EQ(aspectRequests_, 1);
}

TEST_F(WindowEventsTest, EveryArrayGoesOnToTheOverlay) {
  Pump({Moved(1, 2)});
  ASSERT_EQ(handedOn_.size(), 1u);
  EXPECT_EQ(handedOn_[0], pumped_.data());
}

TEST_F(WindowEventsTest, NullArrayDoesNothing) {
  Pump({Moved(1, 2)});
  now_ += 1s;
  ProcessWindowEvents(nullptr, placement_, hooks_);
  EXPECT_TRUE(saves_.empty());
  EXPECT_EQ(handedOn_.size(), 1u);
}

TEST_F(WindowEventsTest, CloseEndsTheRunBeforeLaterEvents) {
  Pump({Kind(TESSERA_EXIT), Moved(1, 2)});
  EXPECT_EQ(exits_, 1);
  EXPECT_TRUE(handedOn_.empty());
  placement_.Flush(true, now_);
  EXPECT_TRUE(saves_.empty());
}

TEST_F(WindowEventsTest, ForcedFlushSavesAWaitingPlacementAtOnce) {
  Pump({Moved(7, 8)});
  placement_.Flush(false, now_);
  EXPECT_TRUE(saves_.empty());
  placement_.Flush(true, now_);
  EXPECT_EQ(saves_, std::vector<std::string>{"position 7,8"});
}

// Far longer than a pump takes: only a pump that waits for the write waits this long.
constexpr auto kDeadline = 60s;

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
