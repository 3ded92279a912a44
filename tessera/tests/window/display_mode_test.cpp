// Display modes and the surface size on the running renderer's window.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "log_capture.h"
#include "renderer_session.h"
#include "tessera/frame/frame.h"
#include "tessera/window/window.h"

namespace {
// Whether SDL is to find no fullscreen mode; SDL answers as it would otherwise.
std::atomic<bool> g_noFullscreenModes{false};
}  // namespace

// Stands in front of SDL's own function for the whole test program.
extern "C" SDL_DisplayMode* SDL_GetClosestDisplayMode(int display, const SDL_DisplayMode* mode,
                                                      SDL_DisplayMode* closest) {
  using Closest = SDL_DisplayMode* (*)(int, const SDL_DisplayMode*, SDL_DisplayMode*);
  static const auto sdlClosest = reinterpret_cast<Closest>(dlsym(RTLD_NEXT, "SDL_GetClosestDisplayMode"));
  if (g_noFullscreenModes) {
    SDL_SetError("No matching display mode available");
    return nullptr;
  }
  return sdlClosest(display, mode, closest);
}

namespace tessera {
namespace {
using testing::CapturedLines;
using testing::LogLine;

class DisplayModeTest : public testing::RendererSession {
 protected:
  void TearDown() override {
    g_noFullscreenModes = false;
    tessera_set_display_mode(TESSERA_DISPLAY_WINDOWED);
    EndOpenFrame();
  }
  static bool Logged(const std::string& text) {
    return std::any_of(CapturedLines().begin(), CapturedLines().end(),
                       [&](const LogLine& line) { return line.message.find(text) != std::string::npos; });
  }
};

TEST_F(DisplayModeTest, ExclusiveFullscreenWithoutAModeNearTheRateLeavesTheWindowAndItsModeAsTheyWere) {
  // A frame's begin resynchronises the window: no resize is pending before the request.
  EndOpenFrame();
  ASSERT_FALSE(window::native_resize_pending());
  ASSERT_EQ(tessera_get_display_mode(), TESSERA_DISPLAY_WINDOWED);
  g_noFullscreenModes = true;
  tessera_set_display_mode(TESSERA_DISPLAY_EXCLUSIVE);
  EXPECT_TRUE(Logged("No exclusive fullscreen mode near 60 Hz is available"));
  EXPECT_FALSE(Logged("Failed to change display mode"));
  EXPECT_EQ(tessera_get_display_mode(), TESSERA_DISPLAY_WINDOWED);
  EXPECT_FALSE(window::get_fullscreen());
  EXPECT_FALSE(window::native_resize_pending());
}

TEST_F(DisplayModeTest, TheSurfaceSizeIsTheWindowsPixelSizeNotTheFrameBuffers) {
  // The frame buffer fits the 640 x 528 EFB into the 640 x 480 window: 640 x 528, taller than the window.
  EndOpenFrame();
  const TesseraWindowSize size = window::get_window_size();
  ASSERT_NE(size.native_fb_height, size.fb_height);
  int32_t width = 0;
  int32_t height = 0;
  TesseraGetSurfaceSize(&width, &height);
  EXPECT_EQ(width, static_cast<int32_t>(size.native_fb_width));
  EXPECT_EQ(height, static_cast<int32_t>(size.native_fb_height));
  TesseraGetSurfaceSize(nullptr, &height);
  EXPECT_EQ(height, static_cast<int32_t>(size.native_fb_height));
}
}  // namespace
}  // namespace tessera
