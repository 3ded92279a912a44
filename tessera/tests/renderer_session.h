// One running renderer (window and device under the test display) for the tests of a suite.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../runtime/tests/support/temp_folder.h"
#include "log_capture.h"
#include "tessera/core/tessera.h"
#include "tessera/frame/frame.h"

namespace tessera::testing {
inline bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// A 640x480 window, its folders in the temporary folder, every line captured.
inline TesseraRendererConfig TestRendererConfig(TesseraBackend backend) {
  // The tests' display is an X server; a renderer started again in one process could otherwise find SDL falling
  // back to its offscreen driver, which has no Vulkan surfaces (SDL forgets hints when it quits).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  static const std::string dir = (std::filesystem::temp_directory_path() / "tessera_renderer_test").string();
  // Stored pipelines would be compiled at every start: each test process begins without any.
  static const test_support::TempFolder pipelineCache;
  static const std::string pipelineCacheDir = pipelineCache.path().string();
  TesseraRendererConfig config{};
  config.applicationName = "Tessera test";
  config.configDirectory = dir.c_str();
  config.cacheDirectory = dir.c_str();
  config.pipelineCacheDirectory = pipelineCacheDir.c_str();
  config.requestedBackend = backend;
  config.backgroundInput = true;
  config.windowWidth = 640;
  config.windowHeight = 480;
  config.logSink = CaptureSink;
  return config;
}

class RendererSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HasDisplay()) return;
    const TesseraRendererConfig config = TestRendererConfig(TESSERA_BACKEND_VULKAN);
    CapturedLines().clear();
    started_ = tessera_initialize(0, nullptr, &config).failed == 0;
    startLog_.clear();
    if (!started_) {
      for (const LogLine& line : CapturedLines()) startLog_ += line.module + ": " + line.message + "\n";
    }
  }
  static void TearDownTestSuite() {
    if (started_) tessera_shutdown();
    started_ = false;
  }
  void SetUp() override {
    if (!HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
    ASSERT_TRUE(started_) << "renderer did not start:\n" << startLog_;
    CapturedLines().clear();
  }
  // Ends the frame an earlier test left open (a capture begins the next frame at once, with the state that test
  // left, and a begin with a frame open is answered by that frame), so the next begin starts a frame of its own.
  static void EndOpenFrame() {
    if (started_ && tessera_begin_frame()) tessera_end_frame();
  }
  inline static bool started_ = false;
  inline static std::string startLog_;  // the renderer's lines when it did not start
};
}  // namespace tessera::testing
