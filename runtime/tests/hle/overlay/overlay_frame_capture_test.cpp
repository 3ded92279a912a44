// The overlay drawn by the renderer's ImGui glue under the test display: its dimming and its menu bar read back
// from the frame capture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hle/overlay/overlay_frame.h"
#include "hle/overlay/overlay_settings.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/pad/input_bindings.h"
#include "hle/pad/pad_input.h"
#include "support/game_input_flow.h"
#include "tessera/frame/frame.h"
#include "tessera/gpu/gpu.h"
#include "tessera/overlay/imgui.h"
#include "tessera/tests/frame_capture_support.h"
#include "tessera/tests/imgui_capture_support.h"
#include "tessera/tests/renderer_session.h"
#include "tessera/window/window.h"

namespace {
using namespace settings_overlay;

class OverlayFrameCapture : public tessera::testing::RendererSession {
 protected:
  void TearDown() override {
    tessera::webgpu::clear_present_source_override();
    g_topBarVisible = false;
    // The next test starts with the game's input flowing.
    test_support::LetGameInputFlow();
  }
};

// Frames with the overlay until the start-up screen has gone; then the overlay's last frame drawn over grey 128
// and captured.
tessera::testing::CapturedImage DrawUntilStartedThenCapture() {
  ResetStartupState();
  for (int frame = 0; frame < 200 && StartupScreenVisible(); ++frame) {
    EXPECT_TRUE(tessera_begin_frame());
    Draw();
    tessera_end_frame();
  }
  EXPECT_FALSE(StartupScreenVisible());
  // Two more, so that auto-sized windows have their size.
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_TRUE(tessera_begin_frame());
    Draw();
    tessera_end_frame();
  }
  const TesseraWindowSize size = tessera::window::get_window_size();
  EXPECT_TRUE(tessera_begin_frame());
  Draw();
  tessera::imgui::render_frame_data();
  tessera::testing::ImGuiTarget target =
      tessera::testing::CreateImGuiTarget(size.native_fb_width, size.native_fb_height);
  WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(tessera::webgpu::g_device, nullptr);
  const double grey = 128.0 / 255.0;
  tessera::testing::EncodeImGuiPass(encoder, target.view, WGPULoadOp_Clear, WGPUColor{grey, grey, grey, 1.0});
  WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
  wgpuQueueSubmit(tessera::webgpu::g_queue, 1, &commands);
  wgpuCommandBufferRelease(commands);
  wgpuCommandEncoderRelease(encoder);
  tessera::testing::ShowImGuiTarget(target);
  return tessera::testing::EndFrameCapturedImage();
}

int Channel(const tessera::testing::CapturedImage& image, uint32_t x, uint32_t y, int channel) {
  return image.bgra[(size_t{y} * image.width + x) * 4 + static_cast<size_t>(channel)];
}

void ExpectGrey(const tessera::testing::CapturedImage& image, uint32_t x, uint32_t y, int grey) {
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_LE(std::abs(Channel(image, x, y, channel) - grey), 1)
        << "pixel " << x << "," << y << " channel " << channel << " is " << Channel(image, x, y, channel);
  }
}

TEST_F(OverlayFrameCapture, TheOpenOverlayDimsTheGameAndShowsItsMenuBar) {
  g_showFps = false;
  g_topBarVisible = false;
  const tessera::testing::CapturedImage closed = DrawUntilStartedThenCapture();
  ASSERT_GT(closed.width, 0u);
  ExpectGrey(closed, closed.width / 2, 0, 128);
  ExpectGrey(closed, closed.width / 2, closed.height - 4, 128);

  g_topBarVisible = true;
  const tessera::testing::CapturedImage open = DrawUntilStartedThenCapture();
  ASSERT_EQ(open.width, closed.width);
  // Black at 70/255 over 128: 128 x 185 / 255.
  ExpectGrey(open, open.width / 2, open.height - 4, 93);
  // The menu bar's background below its top border and above its texts: 0.14 of full scale.
  ExpectGrey(open, open.width / 2, 2, 36);
}
}  // namespace
