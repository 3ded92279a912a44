// The overlay on the null WebGPU backend's window, drawn by the SDL renderer and read back from the X server.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "log_capture.h"
#include "renderer_session.h"
#include "tessera/frame/frame.h"
#include "tessera/gpu/gpu.h"
#include "tessera/window/window.h"
#include "window_pixels.h"

namespace tessera::imgui {
namespace {
struct Box {
  float x0, y0, x1, y1;
  uint32_t rgb;
};
constexpr Box kBoxes[] = {{40, 30, 140, 90, 0xC83C14}, {200, 100, 232, 300, 0x10E07F}};

// The first pixel of the top-left 300 x 320 that differs from the boxes over the renderer's black clear, by more
// than 1 in a channel; empty when none does. Pixels on a box's edge are not judged.
std::string FirstWrongPixel(const testing::WindowPixels& pixels) {
  for (uint32_t y = 0; y < 320; ++y) {
    for (uint32_t x = 0; x < 300; ++x) {
      const float cx = x + 0.5f, cy = y + 0.5f;
      uint32_t want = 0;
      bool edge = false;
      for (const Box& b : kBoxes) {
        if (cx > b.x0 && cx < b.x1 && cy > b.y0 && cy < b.y1) want = b.rgb;
        edge = edge || ((std::abs(cx - b.x0) < 1 || std::abs(cx - b.x1) < 1) && cy > b.y0 - 1 && cy < b.y1 + 1) ||
               ((std::abs(cy - b.y0) < 1 || std::abs(cy - b.y1) < 1) && cx > b.x0 - 1 && cx < b.x1 + 1);
      }
      if (edge) continue;
      const uint32_t got = pixels.at(x, y);
      for (int shift : {16, 8, 0}) {
        const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(g - w) > 1) return fmt::format("pixel {},{}: got {:06x}, want {:06x}", x, y, got, want);
      }
    }
  }
  return {};
}

// The renderer on the null WebGPU backend, whose window shows the overlay alone, started on this thread.
class ImGuiSdlRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
    testing::CapturedLines().clear();
    const TesseraRendererConfig config = testing::TestRendererConfig(TESSERA_BACKEND_NULL);
    const TesseraStartInfo info = tessera_initialize(0, nullptr, &config);
    ASSERT_EQ(info.failed, 0u) << info.errorMessage;
    started_ = true;
    ASSERT_EQ(webgpu::g_backendType, WGPUBackendType_Null);
    ASSERT_NE(window::get_sdl_renderer(), nullptr);
  }
  void TearDown() override {
    if (started_) tessera_shutdown();
  }
  bool started_ = false;
};

std::mutex g_drawingThreadsMutex;
std::set<std::thread::id> g_drawingThreads;

// Run by the SDL renderer backend where the command stands in the draw list.
void RecordDrawingThread(const ImDrawList*, const ImDrawCmd*) {
  std::lock_guard lock(g_drawingThreadsMutex);
  g_drawingThreads.insert(std::this_thread::get_id());
}

TEST_F(ImGuiSdlRendererTest, TheOverlayIsDrawnIntoTheNullBackendsWindow) {
  // What a present draws before the X server shows a new window can be lost (the server keeps no backing store),
  // and a loaded machine shows it late: frames are drawn until the window shows the boxes, for up to a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string wrong;
  testing::KeepWindowContentsOffScreen(window::get_sdl_window());
  ASSERT_TRUE(tessera_begin_frame());
  do {
    for (const Box& b : kBoxes) {
      ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1),
                                                    IM_COL32(b.rgb >> 16, (b.rgb >> 8) & 0xFF, b.rgb & 0xFF, 255));
    }
    // The frame's end draws and presents the overlay; the worker has started the next one once it is idle.
    tessera_end_frame();
    ASSERT_TRUE(tessera_begin_frame());
    ASSERT_TRUE(tessera_wait_for_frame_worker());
    const auto pixels = testing::ReadWindowPixels(window::get_sdl_window());
    ASSERT_TRUE(pixels.has_value());
    ASSERT_GE(pixels->width, 300u);
    ASSERT_GE(pixels->height, 320u);
    wrong = FirstWrongPixel(*pixels);
  } while (!wrong.empty() && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(wrong, "") << "the window never showed the overlay's boxes within a minute";
  for (const auto& line : testing::CapturedLines()) {
    if (line.module == "tessera::imgui") {
      EXPECT_LT(line.level, LOG_WARNING) << line.message;
    }
  }
}

// SDL's renderer, and Xlib under it, belong to the thread that made the window: the frame worker must not draw.
TEST_F(ImGuiSdlRendererTest, TheOverlayIsDrawnOnTheThreadThatMadeTheWindow) {
  {
    std::lock_guard lock(g_drawingThreadsMutex);
    g_drawingThreads.clear();
  }
  ASSERT_TRUE(tessera_begin_frame());
  for (int frame = 0; frame < 3; ++frame) {
    // The frame worker starts the overlay's frame when it opens the next one.
    ASSERT_TRUE(tessera_wait_for_frame_worker());
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddRectFilled(ImVec2(10, 10), ImVec2(50, 50), IM_COL32(255, 255, 255, 255));
    list->AddCallback(RecordDrawingThread, nullptr);
    tessera_end_frame();
    ASSERT_TRUE(tessera_begin_frame());
  }
  ASSERT_TRUE(tessera_wait_for_frame_worker());
  std::lock_guard lock(g_drawingThreadsMutex);
  EXPECT_EQ(g_drawingThreads, std::set<std::thread::id>{std::this_thread::get_id()});
}
}  // namespace
}  // namespace tessera::imgui
