// The renderer started for real: an SDL window under the test display, WebGPU on the machine's adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frame_capture_support.h"
#include "log_capture.h"
#include "renderer_session.h"
#include "tessera/core/tessera.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/offscreen.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/render_target_mapping.h"
#include "tessera/gx/viewport_policy.h"
#include "tessera/window/vi.h"
#include "tessera/window/window.h"

namespace tessera {
namespace {
using testing::HasDisplay;

// Each needle must be found in a later line than the one before.
void ExpectLinesInOrder(const std::vector<testing::LogLine>& lines, const std::vector<std::string>& needles) {
  // Index of the first line not yet used. Moving it past each match keeps one line from satisfying
  // two needles, while unrelated lines in between are skipped.
  size_t next = 0;
  for (const std::string& needle : needles) {
    size_t found = next;
    while (found < lines.size() && lines[found].message.find(needle) == std::string::npos) ++found;
    // A failed assertion returns from this helper only; the calling test is marked as failed but
    // runs on.
    ASSERT_LT(found, lines.size()) << "missing, or out of order: " << needle;
    next = found + 1;
  }
}

std::vector<TesseraEvent> Pump() {
  std::vector<TesseraEvent> events;
  // The returned array has no length and ends at an event of kind TESSERA_NONE, which is not
  // copied into the result.
  for (const TesseraEvent* event = tessera_update(); event->kind != TESSERA_NONE; ++event) events.push_back(*event);
  return events;
}

// Translated events, each checked to be followed at once by the raw SDL event.
std::vector<uint32_t> TranslatedKinds(const std::vector<TesseraEvent>& events) {
  std::vector<uint32_t> kinds;
  for (size_t i = 0; i < events.size(); ++i) {
    // Raw events are what the check below looks for, not something to count. Pause changes are
    // left out as well, so they need no raw event behind them and cannot upset an expected list.
    if (events[i].kind == TESSERA_SDL_EVENT || events[i].kind == TESSERA_PAUSED ||
        events[i].kind == TESSERA_UNPAUSED) {
      continue;
    }
    kinds.push_back(events[i].kind);
    // The bound is tested first, so a translated event at the very end is reported as a failure
    // instead of reading past the vector.
    EXPECT_TRUE(i + 1 < events.size() && events[i + 1].kind == TESSERA_SDL_EVENT) << "event " << i;
  }
  return kinds;
}

void PushWindowMoved(int32_t x, int32_t y) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_MOVED;
  // The event carries the ID of the renderer's own window, as a move sent by the window system
  // would.
  event.window.windowID = SDL_GetWindowID(window::get_sdl_window());
  event.window.data1 = x;
  event.window.data2 = y;
  SDL_PushEvent(&event);
}

void PushAltReturn() {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_RETURN;
  event.key.keysym.mod = KMOD_LALT;
  SDL_PushEvent(&event);
}

// Channels run from 0 to 255. They are ints so that -1 can stand for an image that was never read
// back.
struct Pixel {
  int r, g, b;
};

// Clears the frame buffer, draws it to the surface with the XFB copy pipeline, presents, and reads
// the presented image back.
Pixel PresentClearedFrame(double r, double g, double b) {
  using namespace webgpu;
  // One encoder records the clear, the draw to the surface and the copy to the buffer, so a single
  // submit runs them in that order.
  WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(g_device, nullptr);
  WGPURenderPassColorAttachment clear{};
  clear.view = g_frameBuffer.view;
  // Zero initialization would select slice 0, which is valid only for 3D textures; a 2D view needs
  // the undefined value.
  clear.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  clear.loadOp = WGPULoadOp_Clear;
  clear.storeOp = WGPUStoreOp_Store;
  clear.clearValue = {r, g, b, 1.0};
  WGPURenderPassDescriptor clearPass{};
  clearPass.colorAttachmentCount = 1;
  clearPass.colorAttachments = &clear;
  // The pass draws nothing: its load operation does the clearing, and the store operation keeps
  // the result for the copy pass to sample.
  WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &clearPass);
  wgpuRenderPassEncoderEnd(pass);
  wgpuRenderPassEncoderRelease(pass);

  WGPUSurfaceTexture current{};
  wgpuSurfaceGetCurrentTexture(g_surface, &current);
  EXPECT_TRUE(current.status == WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal ||
              current.status == WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal);
  WGPUTextureView surfaceView = wgpuTextureCreateView(current.texture, nullptr);
  WGPURenderPassColorAttachment copy{};
  copy.view = surfaceView;
  copy.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  copy.loadOp = WGPULoadOp_Clear;
  copy.storeOp = WGPUStoreOp_Store;
  WGPURenderPassDescriptor copyPass{};
  copyPass.colorAttachmentCount = 1;
  copyPass.colorAttachments = &copy;
  pass = wgpuCommandEncoderBeginRenderPass(encoder, &copyPass);
  wgpuRenderPassEncoderSetPipeline(pass, g_CopyPipeline);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, g_CopyBindGroup, 0, nullptr);
  // No vertex buffer is bound, so the copy pipeline has to work out its three corners from the
  // vertex index.
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass);
  wgpuRenderPassEncoderRelease(pass);

  const uint32_t width = g_graphicsConfig.surfaceConfig.width, height = g_graphicsConfig.surfaceConfig.height;
  // WebGPU wants the row pitch of a texture-to-buffer copy to be a multiple of 256. A width of 640
  // gives 2560, which already fits; 650 would give 2600 and be rounded up to 2816.
  const uint32_t bytesPerRow = (width * 4 + 255) / 256 * 256;
  WGPUBufferDescriptor bufferDescriptor{};
  bufferDescriptor.size = static_cast<uint64_t>(bytesPerRow) * height;
  // A buffer that can be mapped for reading may otherwise only be a copy destination, so it serves
  // for the readback alone.
  bufferDescriptor.usage = WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead;
  WGPUBuffer readback = wgpuDeviceCreateBuffer(g_device, &bufferDescriptor);
  WGPUTexelCopyTextureInfo source{};
  source.texture = current.texture;
  source.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo destination{};
  destination.buffer = readback;
  destination.layout.bytesPerRow = bytesPerRow;
  destination.layout.rowsPerImage = height;
  const WGPUExtent3D extent{width, height, 1};
  // Reading the surface texture like this works only if the surface was configured with
  // copy-source usage.
  wgpuCommandEncoderCopyTextureToBuffer(encoder, &source, &destination, &extent);
  WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
  // The copy must be submitted before the present, because presenting gives the surface texture up
  // and it can no longer be used.
  wgpuQueueSubmit(g_queue, 1, &commands);
  wgpuSurfacePresent(g_surface);

  bool mapped = false;
  WGPUBufferMapCallbackInfo callback{};
  // In this mode the callback runs only inside the wait below, so the address of the local flag is
  // still valid when it is written.
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* done, void*) {
    *static_cast<bool*>(done) = status == WGPUMapAsyncStatus_Success;
  };
  callback.userdata1 = &mapped;
  // The wait is limited to five seconds, given in nanoseconds. On a timeout the expectation fails,
  // the flag stays false and the pixel keeps its -1 values.
  WGPUFutureWaitInfo wait{wgpuBufferMapAsync(readback, WGPUMapMode_Read, 0, bufferDescriptor.size, callback), 0};
  EXPECT_EQ(wgpuInstanceWaitAny(g_instance, 1, &wait, 5'000'000'000), WGPUWaitStatus_Success);
  Pixel pixel{-1, -1, -1};
  if (mapped) {
    const auto* bytes = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(readback, 0, bufferDescriptor.size));
    // Takes the centre pixel, stepping over rows by the padded pitch. At 640x528 that is 264 *
    // 2560 + 320 * 4 = byte 677120.
    const uint8_t* p = bytes + static_cast<size_t>(height / 2) * bytesPerRow + (width / 2) * 4;
    // Surface formats differ in byte order, so red and blue are swapped for BGRA and callers
    // always get RGB.
    const bool bgra = g_graphicsConfig.surfaceConfig.format == WGPUTextureFormat_BGRA8Unorm;
    pixel = bgra ? Pixel{p[2], p[1], p[0]} : Pixel{p[0], p[1], p[2]};
    wgpuBufferUnmap(readback);
  }
  wgpuBufferRelease(readback);
  wgpuCommandBufferRelease(commands);
  wgpuCommandEncoderRelease(encoder);
  wgpuTextureViewRelease(surfaceView);
  // The surface texture is handed out with a reference that the caller owns, so it is released
  // here along with the objects created above.
  wgpuTextureRelease(current.texture);
  return pixel;
}

// Base for tests that start the real renderer. Skipping in SetUp keeps the test body from running
// when there is no display. The captured lines are shared between tests, so they are emptied first
// and each test sees only its own start-up.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
    testing::CapturedLines().clear();
  }
};

TEST_F(RendererTest, D3D12FallsBackToVulkanAndPresentsAClearedFrame) {
  const TesseraRendererConfig config = testing::TestRendererConfig(TESSERA_BACKEND_D3D12);
  const TesseraStartInfo info = tessera_initialize(0, nullptr, &config);
  ASSERT_EQ(info.failed, 0u) << info.errorMessage;
  EXPECT_EQ(info.backend, TESSERA_BACKEND_VULKAN);
  EXPECT_EQ(tessera_get_backend(), TESSERA_BACKEND_VULKAN);
  EXPECT_NE(info.window, nullptr);
  EXPECT_EQ(info.windowSize.fb_width, 640u);
  EXPECT_EQ(info.windowSize.fb_height, 528u);
  ExpectLinesInOrder(testing::CapturedLines(),
                     {"Tessera initializing", "CPU model: ", "OS: Linux", "Requested graphics backend: D3D12",
                      "Requested graphics backend D3D12 is unavailable on this system",
                      "Creating WebGPU instance", "Attempting to initialize Vulkan", "Detected GPU: ",
                      "Graphics adapter information\n  API: Vulkan\n  Device: ", "Using limits:\n",
                      "Using surface format ", "Graphics backend fallback in effect: video.graphics_api requested "
                      "D3D12, running on Vulkan",
                      "Using framebuffer size 640x528 scale 1"});
  // Every Vulkan adapter once (lavapipe is both the first and the fallback adapter), none of D3D12.
  size_t detected = 0;
  for (const auto& line : testing::CapturedLines()) {
    // Searching backwards from position 0 can match only at the start of the message, which makes
    // this a prefix test.
    if (line.message.rfind("Detected GPU: ", 0) != 0) continue;
    ++detected;
    EXPECT_TRUE(line.message.ends_with("(Vulkan, CPU)")) << line.message;
  }
  EXPECT_EQ(detected, 1u);
  for (const auto& line : testing::CapturedLines()) {
    EXPECT_NE(line.message, "Attempting to initialize D3D12");
    EXPECT_NE(line.level, LOG_FATAL) << line.message;
    EXPECT_EQ(line.message.find("WebGPU error"), std::string::npos) << line.message;
  }
  EXPECT_EQ(webgpu::g_graphicsConfig.sampleCount, 1u);
  EXPECT_EQ(webgpu::g_graphicsConfig.maxAnisotropy, 16);
  EXPECT_EQ(webgpu::g_frameBuffer.size.width, 640u);
  EXPECT_EQ(webgpu::g_depthBuffer.format, WGPUTextureFormat_Depth32Float);

  // The clear color lands in 8-bit channels: 0.25 * 255 is 63.75, 0.5 * 255 is 127.5 and 0.75 *
  // 255 is 191.25. The tolerance of one covers either rounding of the middle value.
  const Pixel pixel = PresentClearedFrame(0.25, 0.5, 0.75);
  EXPECT_NEAR(pixel.r, 64, 1);
  EXPECT_NEAR(pixel.g, 128, 1);
  EXPECT_NEAR(pixel.b, 191, 1);
  // Has to come before the shutdown, while there is still a device to ask about.
  webgpu::fail_if_device_lost();
  tessera_shutdown();
}

TEST_F(RendererTest, EventsAreTranslatedAndFollowedByTheRawEvent) {
  const TesseraRendererConfig config = testing::TestRendererConfig(TESSERA_BACKEND_VULKAN);
  const TesseraStartInfo info = tessera_initialize(0, nullptr, &config);
  ASSERT_EQ(info.failed, 0u) << info.errorMessage;
  Pump();  // what the window system sent at start-up

  GXRenderModeObj wide{};
  // The width differs from the 640 the renderer starts with, so configuring this mode causes a
  // resize. It is configured before the other events are pushed, which puts the resize first in
  // the expected list.
  wide.fbWidth = 704;
  wide.efbHeight = 528;
  VIConfigure(&wide);
  PushWindowMoved(12, 34);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  std::vector<TesseraEvent> events = Pump();
  EXPECT_EQ(TranslatedKinds(events),
            (std::vector<uint32_t>{TESSERA_WINDOW_RESIZED, TESSERA_WINDOW_MOVED, TESSERA_EXIT}));
  for (const TesseraEvent& event : events) {
    if (event.kind == TESSERA_WINDOW_RESIZED) {
      EXPECT_EQ(event.windowSize.fb_width, 704u);
      EXPECT_EQ(event.windowSize.fb_height, 528u);
    }
    if (event.kind == TESSERA_WINDOW_MOVED) {
      EXPECT_EQ(event.windowPos.x, 12);
    }
  }
  // Pumping the events reports the new size but leaves the frame buffer as it was. Only
  // sync_frame_buffer_size applies the 704 and clears the pending flag.
  EXPECT_TRUE(window::native_resize_pending());
  window::sync_frame_buffer_size();
  EXPECT_FALSE(window::native_resize_pending());
  EXPECT_EQ(webgpu::g_frameBuffer.size.width, 704u);
  VIConfigure(nullptr);

  // Alt+Return switches the display mode and adds no translated event.
  PushAltReturn();
  events = Pump();
  EXPECT_EQ(tessera_get_display_mode(), TESSERA_DISPLAY_BORDERLESS);
  // The same keys act as a toggle, so the second press leads back from borderless to windowed.
  PushAltReturn();
  events = Pump();
  EXPECT_EQ(tessera_get_display_mode(), TESSERA_DISPLAY_WINDOWED);
  tessera_shutdown();
}

size_t ResizeEvents(const std::vector<TesseraEvent>& events) {
  return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const TesseraEvent& event) {
    return event.kind == TESSERA_WINDOW_RESIZED;
  }));
}

// The aspect handling sets the viewport policy every frame: a policy or flag that is already in force changes
// nothing and queues no resize (a pending resize holds back every present); each real change queues one.
TEST_F(RendererTest, AnUnchangedPolicyOrAspectFlagQueuesNoResize) {
  const TesseraRendererConfig config = testing::TestRendererConfig(TESSERA_BACKEND_VULKAN);
  const TesseraStartInfo info = tessera_initialize(0, nullptr, &config);
  ASSERT_EQ(info.failed, 0u) << info.errorMessage;
  // The GX state is global and outlives a renderer, so it is reset to give the first policy step a
  // known starting point.
  gx::g_gxState = gx::GXState();
  gx::fifo::init();
  Pump();
  // Applies any resize left from start-up, so that the first step sees only the one it causes
  // itself.
  window::sync_frame_buffer_size();
  struct Step {
    uint32_t policy;
    size_t resizes;
  };
  // Each policy is set twice in a row: the first call is a change and expects one resize, the
  // second repeats it and expects none. Fill counts as a change at the start because the fresh
  // state holds a different policy.
  for (const Step step : {Step{gx::kPolicyFill, 1}, Step{gx::kPolicyFill, 0}, Step{gx::kPolicyForce169, 1},
                          Step{gx::kPolicyForce169, 0}, Step{gx::kPolicyFit, 1}, Step{gx::kPolicyFit, 0}}) {
    TesseraSetViewportPolicy(static_cast<int32_t>(step.policy));
    EXPECT_EQ(window::native_resize_pending(), step.resizes != 0) << "policy " << step.policy;
    EXPECT_EQ(ResizeEvents(Pump()), step.resizes) << "policy " << step.policy;
    // Clears the pending flag between steps; without this the repeat of a policy would still see
    // the resize of the call before it.
    window::sync_frame_buffer_size();
  }
  // These three calls repeat what is already in force after the last Fit step, so none of them may
  // queue a resize.
  window::set_frame_buffer_aspect_fit(true);
  window::set_force_aspect_16_9(false);
  window::set_frame_buffer_scale(0.0f);
  EXPECT_FALSE(window::native_resize_pending());
  EXPECT_EQ(ResizeEvents(Pump()), 0u);
  gx::fifo::init();
  gx::g_gxState = gx::GXState();
  tessera_shutdown();
}

// The copy snapshots belong to the device that made them: a renderer started again after a shutdown makes its own
// instead of handing the new device a texture of the old one.
TEST_F(RendererTest, ARestartedRendererSnapshotsItsCopiesOnItsOwnDevice) {
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const TesseraRendererConfig config = testing::TestRendererConfig(TESSERA_BACKEND_VULKAN);
    ASSERT_EQ(tessera_initialize(0, nullptr, &config).failed, 0u);
    // The frame starts out red and the copy below is given blue. A uniform blue capture therefore
    // shows the image as it stands after the copy, not the first clear.
    gx::g_gxState.clearColor = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(tessera_begin_frame());
    {
      // The lock covers both the resolve and the look at the pass list. The inner scope releases
      // it before the frame is ended.
      std::lock_guard gpu(renderer_gpu_mutex());
      gfx::resolve_pass(testing::WholeFrameCopy("Test copy", {0.0f, 0.0f, 1.0f, 1.0f}));
      ASSERT_FALSE(gfx::g_renderPasses.empty());
      EXPECT_TRUE(gfx::g_renderPasses[0].resolveSnapshotUsed);
    }
    testing::ExpectUniformCapture(testing::EndFrameCaptured(), 0, 0, 255);
    webgpu::fail_if_device_lost();
    tessera_shutdown();
  }
  // Puts the global state back so that the clear color set here does not reach later tests.
  gx::g_gxState = gx::GXState();
}

// A frame begun and ended once the renderer has shut down has no device to go to: it opens nothing and is dropped
// (the frame worker would otherwise seal it on no device), and a renderer started again presents as before.
TEST_F(RendererTest, AFrameAfterShutdownIsDroppedAndARestartedRendererPresents) {
  TesseraRendererConfig config = testing::TestRendererConfig(TESSERA_BACKEND_VULKAN);
  ASSERT_EQ(tessera_initialize(0, nullptr, &config).failed, 0u);
  tessera_shutdown();
  EXPECT_FALSE(tessera_begin_frame());
  // Ending is called although beginning returned false: a caller that ignores the result must do
  // no harm, and the wait that follows must still succeed.
  tessera_end_frame();
  EXPECT_TRUE(tessera_wait_for_frame_worker());

  config = testing::TestRendererConfig(TESSERA_BACKEND_VULKAN);
  ASSERT_EQ(tessera_initialize(0, nullptr, &config).failed, 0u);
  gx::g_gxState.clearColor = {0.0f, 0.0f, 1.0f, 1.0f};
  ASSERT_TRUE(tessera_begin_frame());
  // Blue matches the clear color set before the frame began, so the restarted renderer really drew
  // and presented this frame.
  testing::ExpectUniformCapture(testing::EndFrameCaptured(), 0, 0, 255);
  webgpu::fail_if_device_lost();
  tessera_shutdown();
  gx::g_gxState = gx::GXState();
}

TEST_F(RendererTest, NoWorkingBackendIsReportedNotFatal) {
  // This style runs the test binary again for the child instead of continuing from a bare fork,
  // which matters because earlier tests may have left threads and driver state in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if the start reports failure and the window, width and backend in
  // its result are zero. With no log sink the log lines go to standard error, where the pattern
  // looks for the surface error, the initialization error and the printed summary, in that order.
  EXPECT_EXIT(
      {
        // The dummy video driver has windows but no surface source for WebGPU.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        TesseraRendererConfig config = testing::TestRendererConfig(TESSERA_BACKEND_AUTO);
        config.logSink = nullptr;
        const TesseraStartInfo info = tessera_initialize(0, nullptr, &config);
        const bool zeroed = info.window == nullptr && info.windowSize.width == 0 && info.backend == 0;
        fprintf(stderr, "failed=%u zeroed=%d message=%s\n", info.failed, zeroed ? 1 : 0,
                info.errorMessage != nullptr ? info.errorMessage : "");
        std::exit(info.failed == 1 && zeroed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Failed to create surface descriptor for current window.*"
                                    "\\[error\\] \\[tessera\\] Graphics initialization failed: .*failed=1 zeroed=1");
}
}  // namespace
}  // namespace tessera
