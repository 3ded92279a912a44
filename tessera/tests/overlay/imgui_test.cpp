// The Dear ImGui glue: its files, event capture, and a window drawn into a frame and read back from the capture.
#include "tessera/overlay/imgui.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "database_fixture.h"
#include "frame_capture_support.h"
#include "imgui_capture_support.h"
#include "renderer_session.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/window/window.h"

namespace tessera::imgui {
namespace {
// These tests run the overlay's context without a renderer or window. TearDown also runs after a
// test that has already called shutdown itself, so shutdown has to accept being called with no
// context left.
class ImGuiContextTest : public testing::DatabaseFolderTest {
 protected:
  void TearDown() override { shutdown(); }
};

TEST_F(ImGuiContextTest, TheContextKeepsNoIniFileLogsToTheCacheAndDeletesLeftoverIniFiles) {
  test_support::TempFolder config;
  const std::string configDirectory = config.path().string();
  g_config.configDirectory = configDirectory.c_str();
  // One leftover file goes into the config folder and one into the cache folder, because
  // create_context has to clear both places.
  test_support::WriteFile(config / "imgui.ini", "[Window][Debug]\nPos=1,1\n");
  test_support::WriteFile(path("imgui.ini"), "[Window][Debug]\nPos=2,2\n");
  create_context();
  ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
  EXPECT_STREQ(ImGui::GetVersion(), "1.86");
  const ImGuiIO& io = ImGui::GetIO();
  // A null IniFilename turns off ImGui's own loading and saving of window settings, so the deleted
  // files are not written again.
  EXPECT_EQ(io.IniFilename, nullptr);
  // ImGui holds a plain char pointer here, so it is wrapped in a string to compare the text and
  // not the addresses.
  EXPECT_EQ(std::string(io.LogFilename), directory_ + "/imgui.log");
  EXPECT_FALSE(io.WantSaveIniSettings);
  EXPECT_NE(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad, 0);
  EXPECT_FALSE(std::filesystem::exists(config / "imgui.ini"));
  EXPECT_FALSE(std::filesystem::exists(path("imgui.ini")));
  // No frame was started: there is nothing to end.
  render_frame_data();
  // Shut down here so that the missing context can be checked before TearDown.
  shutdown();
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST_F(ImGuiContextTest, AnEmptyConfigFolderDeletesNothingThere) {
  g_config.configDirectory = "";
  // With an empty folder, a joined path could end up meaning imgui.ini in the working directory.
  // The test creates nothing there and only checks that the file's presence is the same before and
  // after.
  const std::filesystem::path relative = std::filesystem::current_path() / "imgui.ini";
  const bool existed = std::filesystem::exists(relative);
  test_support::WriteFile(path("imgui.ini"), "x");
  create_context();
  EXPECT_EQ(std::filesystem::exists(relative), existed);
  // An empty config folder skips only its own deletion; the cache folder's file still goes.
  EXPECT_FALSE(std::filesystem::exists(path("imgui.ini")));
}

TEST_F(ImGuiContextTest, OnlyKeyboardAndMouseEventsAreWantedAndOnlyWhenImGuiWantsThem) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_Event mouse{};
  mouse.type = SDL_MOUSEBUTTONDOWN;
  SDL_Event finger{};
  finger.type = SDL_FINGERMOTION;
  SDL_Event gamepad{};
  gamepad.type = SDL_CONTROLLERBUTTONDOWN;
  // No context exists yet, so the answer must be false without reading ImGui's IO, which needs a
  // context.
  EXPECT_FALSE(wants_capture_event(key));
  create_context();
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_FALSE(wants_capture_event(key));
  EXPECT_FALSE(wants_capture_event(mouse));
  // The flags are set by hand, which holds because no ImGui frame runs in this test to compute
  // them again.
  io.WantCaptureKeyboard = true;
  io.WantCaptureMouse = true;
  EXPECT_TRUE(wants_capture_event(key));
  EXPECT_TRUE(wants_capture_event(mouse));
  // Touch counts as mouse input and follows WantCaptureMouse.
  EXPECT_TRUE(wants_capture_event(finger));
  // Gamepad buttons are not captured even with both flags set.
  EXPECT_FALSE(wants_capture_event(gamepad));
  // With the keyboard flag off, the text event has to be wanted through WantTextInput.
  io.WantCaptureKeyboard = false;
  io.WantTextInput = true;
  EXPECT_TRUE(wants_capture_event(text));
  EXPECT_FALSE(process_event(key));  // no platform backend yet
}

// The overlay on the running device: a window and an image drawn into a frame's image and read back from the
// frame capture.
class ImGuiRenderTest : public testing::RendererSession {
 protected:
  // This runs even when an ASSERT ends the test early, so an override set by one test does not
  // reach the next.
  void TearDown() override { webgpu::clear_present_source_override(); }
};

// The message is copied because the view is valid only during the callback. Without an error
// nothing is written, so the caller's string stays empty.
void PopScope(WGPUPopErrorScopeStatus, WGPUErrorType type, WGPUStringView message, void* out, void*) {
  auto* error = static_cast<std::string*>(out);
  if (type != WGPUErrorType_NoError) *error = std::string(message.data, message.length);
}

// Closes the innermost error scope and returns its message, or an empty string. WaitAnyOnly lets
// the callback run only inside the wait below, which fills the local string before it is returned.
// The timeout is in nanoseconds: 5 seconds.
std::string PopErrorScope() {
  std::string error;
  WGPUPopErrorScopeCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = PopScope;
  callback.userdata1 = &error;
  WGPUFutureWaitInfo wait{wgpuDevicePopErrorScope(webgpu::g_device, callback), false};
  EXPECT_EQ(wgpuInstanceWaitAny(webgpu::g_instance, 1, &wait, 5'000'000'000), WGPUWaitStatus_Success);
  return error;
}

struct Rect {
  uint32_t x0, y0, x1, y1;
  // The right and bottom edges are outside, so {100, 50, 300, 170} covers 200 x 120 pixels and x =
  // 299 is in while x = 300 is not. Neighbouring rectangles therefore share no pixel.
  bool contains(uint32_t x, uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// One ImGui frame: an undecorated window of one colour holding a 40x40 image of a 1x1 red texture.
void DrawOverlay(void* image, const Rect& window, const Rect& picture) {
  // Rounding, border and padding would change edge pixels or move the picture, so they are zero.
  // The style belongs to the context and stays changed after this call.
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.WindowBorderSize = 0;
  style.WindowPadding = ImVec2(0, 0);
  style.Colors[ImGuiCol_WindowBg] = ImVec4(0.2f, 0.4f, 0.6f, 1.0f);
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(window.x0), static_cast<float>(window.y0)));
  ImGui::SetNextWindowSize(ImVec2(static_cast<float>(window.x1 - window.x0), static_cast<float>(window.y1 - window.y0)));
  ImGui::Begin("capture", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  // The cursor is relative to the window: a picture at 120, 80 in a window at 100, 50 goes to 20,
  // 30.
  ImGui::SetCursorPos(ImVec2(static_cast<float>(picture.x0 - window.x0), static_cast<float>(picture.y0 - window.y0)));
  ImGui::Image(image, ImVec2(static_cast<float>(picture.x1 - picture.x0), static_cast<float>(picture.y1 - picture.y0)));
  ImGui::End();
}

TEST_F(ImGuiRenderTest, AWindowDrawnIntoAFrameAppearsInTheFrameCapture) {
  const WGPUTextureFormat format = webgpu::g_graphicsConfig.surfaceConfig.format;
  // Both formats store plain 8-bit values in a known channel order. An sRGB format would convert
  // the colours, and 0.2 would no longer read back as 51.
  ASSERT_TRUE(format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_RGBA8Unorm);
  const TesseraWindowSize size = window::get_window_size();
  const uint32_t width = size.native_fb_width;
  const uint32_t height = size.native_fb_height;
  // At scale 1 the window ends at 300, 170, so this size leaves background to check around it.
  ASSERT_GE(width, 320u);
  ASSERT_GE(height, 200u);
  // In window units; the frame-buffer scale maps them to pixels.
  const float sx = static_cast<float>(width) / size.width;
  const float sy = static_cast<float>(height) / size.height;
  const Rect window{100, 50, 300, 170};
  const Rect picture{120, 80, 160, 120};
  // Scales a rectangle to pixels, dropping fractions. At a scale of 2 the window {100, 50, 300,
  // 170} becomes {200, 100, 600, 340}.
  const auto pixels = [&](const Rect& r) {
    return Rect{static_cast<uint32_t>(r.x0 * sx), static_cast<uint32_t>(r.y0 * sy), static_cast<uint32_t>(r.x1 * sx),
                static_cast<uint32_t>(r.y1 * sy)};
  };

  // The scope opens before the texture is made and closes after the submit, so it covers the
  // upload and both passes.
  wgpuDevicePushErrorScope(webgpu::g_device, WGPUErrorFilter_Validation);
  const uint8_t red[4] = {255, 0, 0, 255};
  void* image = add_texture(1, 1, red);
  ASSERT_NE(image, nullptr);
  render_frame_data();  // ends a frame a frame begin may have started
  new_frame(size);
  DrawOverlay(image, window, picture);
  render_frame_data();

  testing::ImGuiTarget target = testing::CreateImGuiTarget(width, height);
  WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(webgpu::g_device, nullptr);
  // The first pass clears the target, giving the black expected around the window. Both colours
  // are opaque, so the second pass must leave the pixels as they are.
  testing::EncodeImGuiPass(encoder, target.view, WGPULoadOp_Clear);
  // A second draw of the same frame draws the same data again.
  testing::EncodeImGuiPass(encoder, target.view, WGPULoadOp_Load);
  WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
  wgpuQueueSubmit(webgpu::g_queue, 1, &commands);
  wgpuCommandBufferRelease(commands);
  wgpuCommandEncoderRelease(encoder);
  EXPECT_EQ(PopErrorScope(), "");

  ASSERT_TRUE(tessera_begin_frame());
  testing::ShowImGuiTarget(target);

  const std::vector<uint8_t> file = testing::EndFrameCaptured();
  // 54 header bytes, then 4 bytes a pixel without row padding: 320 x 200 would give 256,054. The
  // size_t makes the product 64-bit.
  ASSERT_EQ(file.size(), 54u + size_t{width} * height * 4);

  const Rect windowPixels = pixels(window);
  const Rect picturePixels = pixels(picture);
  // Checking stops after five bad pixels, so a wholly wrong image does not flood the output.
  int mismatches = 0;
  for (uint32_t y = 0; y < height && mismatches < 5; ++y) {
    for (uint32_t x = 0; x < width && mismatches < 5; ++x) {
      int expected[3] = {0, 0, 0};
      // The picture lies inside the window, so it has to be tested first.
      if (picturePixels.contains(x, y)) {
        expected[0] = 255;
      } else if (windowPixels.contains(x, y)) {
        expected[0] = 51, expected[1] = 102, expected[2] = 153;  // 0.2, 0.4, 0.6 as ImGui rounds them
      }
      // Bottom-up rows of B, G, R, A.
      const uint8_t* bgra = file.data() + 54 + (size_t{height - 1 - y} * width + x) * 4;
      // The top row, y = 0, is the file's last. Indices 2, 1, 0 put the bytes in the red, green,
      // blue order of expected.
      const int got[3] = {bgra[2], bgra[1], bgra[0]};
      for (int c = 0; c < 3; ++c) {
        if (std::abs(got[c] - expected[c]) > 1) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << got[0] << " " << got[1] << " " << got[2];
          ++mismatches;
          break;
        }
      }
    }
  }
}

TEST_F(ImGuiRenderTest, TheFrameTakesTheWindowSizeAndThePixelRatioAsItsScale) {
  struct Case {
    TesseraWindowSize size;
    ImVec2 display;
    ImVec2 scale;
  };
  // The last case is a window of size zero: its scale must come from the pixel ratio, since
  // dividing the sizes would be 0 / 0.
  const Case cases[] = {
      {{1280, 720, 2560, 1440, 2560, 1440, 2.0f}, {1280, 720}, {2.0f, 2.0f}},
      {{640, 480, 640, 480, 640, 480, 1.0f}, {640, 480}, {1.0f, 1.0f}},
      {{0, 0, 0, 0, 0, 0, 1.0f}, {0, 0}, {1.0f, 1.0f}},
  };
  // A frame may already be open, and ImGui does not allow a second one to start inside it.
  render_frame_data();
  for (const Case& c : cases) {
    new_frame(c.size);
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.DisplaySize.x, c.display.x);
    EXPECT_EQ(io.DisplaySize.y, c.display.y);
    EXPECT_EQ(io.DisplayFramebufferScale.x, c.scale.x);
    EXPECT_EQ(io.DisplayFramebufferScale.y, c.scale.y);
    render_frame_data();
    // ImGui has draw data only between the end of a frame and the start of the next, so this is
    // read after render_frame_data.
    ASSERT_NE(ImGui::GetDrawData(), nullptr);
    EXPECT_EQ(ImGui::GetDrawData()->FramebufferScale.x, c.scale.x);
  }
}
}  // namespace
}  // namespace tessera::imgui
