// Every SDL call the layer makes runs on the thread that made the window, on both backends, over frames with the
// overlay drawn, a resize and a gamepad connected.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "log_capture.h"
#include "renderer_session.h"
#include "tessera/frame/frame.h"
#include "tessera/platform/sdl.h"
#include "tessera/window/window.h"
#include "virtual_gamepad.h"

namespace tessera {
namespace {
struct SdlCalls {
  std::mutex mutex;
  std::thread::id windowThread;
  std::map<std::string, int> offThread;  // seam function -> calls on another thread
  std::map<std::string, int> onThread;
};

SdlCalls& Calls() {
  static SdlCalls calls;
  return calls;
}

void RecordCall(const char* function) {
  SdlCalls& calls = Calls();
  std::lock_guard lock(calls.mutex);
  ++(std::this_thread::get_id() == calls.windowThread ? calls.onThread : calls.offThread)[function];
}

// The watch is off again when the test ends, however it ends.
struct ScopedCallWatch {
  ScopedCallWatch() {
    SdlCalls& calls = Calls();
    std::lock_guard lock(calls.mutex);
    calls.windowThread = std::this_thread::get_id();
    calls.offThread.clear();
    calls.onThread.clear();
    sdl::set_call_watch(&RecordCall);
  }
  ~ScopedCallWatch() { sdl::set_call_watch(nullptr); }
};

// The overlay open: a window with text and a button, drawn when the frame worker has started the ImGui frame.
void DrawOverlay() {
  tessera_wait_for_frame_worker();
  if (ImGui::GetCurrentContext() == nullptr || !ImGui::GetCurrentContext()->WithinFrameScope) return;
  ImGui::SetNextWindowPos(ImVec2(20, 20));
  ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted("overlay");
  ImGui::Button("button");
  ImGui::End();
}

class SdlThreadTest : public ::testing::TestWithParam<TesseraBackend> {
 protected:
  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
    testing::CapturedLines().clear();
  }
  void TearDown() override {
    if (started_) tessera_shutdown();
  }
  bool started_ = false;
};

TEST_P(SdlThreadTest, EverySdlCallOfTheLayerRunsOnTheWindowsThread) {
  const ScopedCallWatch watch;
  const TesseraRendererConfig config = testing::TestRendererConfig(GetParam());
  const TesseraStartInfo info = tessera_initialize(0, nullptr, &config);
  ASSERT_EQ(info.failed, 0u) << info.errorMessage;
  started_ = true;
  auto pad = std::make_unique<testing::VirtualGamepad>("Thread test pad", 0x045E, 0x028E);
  constexpr int kFrames = 90;
  int begun = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    if (frame == 30) window::set_window_size(800, 600);
    pad->SetButton(SDL_CONTROLLER_BUTTON_DPAD_DOWN, frame % 10 < 5);
    tessera_update();
    if (!tessera_begin_frame()) continue;
    ++begun;
    DrawOverlay();
    tessera_end_frame();
  }
  ASSERT_TRUE(tessera_begin_frame());
  tessera_wait_for_frame_worker();
  pad.reset();
  tessera_update();
  EXPECT_GE(begun, kFrames / 2);
  const TesseraWindowSize size = window::get_window_size();
  EXPECT_EQ(size.width, 800u);
  EXPECT_EQ(size.height, 600u);

  SdlCalls& calls = Calls();
  std::lock_guard lock(calls.mutex);
  std::string offThread;
  for (const auto& [function, count] : calls.offThread) offThread += fmt::format(" {} x{}", function, count);
  EXPECT_TRUE(calls.offThread.empty()) << "SDL called off the window's thread:" << offThread;
  // The overlay read the mouse and the gamepad on the window's thread.
  EXPECT_GT(calls.onThread["mouse_state"], 0);
  EXPECT_GT(calls.onThread["gamepad_button_down"], 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SdlThreadTest, ::testing::Values(TESSERA_BACKEND_VULKAN, TESSERA_BACKEND_NULL),
                         [](const ::testing::TestParamInfo<TesseraBackend>& info) {
                           return info.param == TESSERA_BACKEND_VULKAN ? std::string("WebGpu") : std::string("Null");
                         });
}  // namespace
}  // namespace tessera
