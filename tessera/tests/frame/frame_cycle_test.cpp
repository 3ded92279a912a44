// Whole frames through the frame worker and the presenter, on the running renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include "frame_capture_support.h"
#include "gx_draw_support.h"
#include "renderer_session.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/offscreen.h"
#include "tessera/frame/present.h"
#include "tessera/frame/staging.h"
#include "tessera/gx/gx_copy.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_sync.h"
#include "tessera/gx/render_target_mapping.h"
#include "tessera/gx/viewport_policy.h"
#include "tessera/window/window.h"

namespace tessera {
namespace {
using testing::EndFrameCaptured;
using testing::ExpectUniformCapture;

class FrameCycleTest : public testing::RendererSession {
 protected:
  void TearDown() override {
    gx::g_gxState.clearColor = {0, 0, 0, 1};
    gfx::set_staging_capacity_limits_for_testing(gfx::kStagingRegionSizes);
    tessera_set_present_schedule(0, 0);
  }
};

// A frame ended just before the worker is stopped (as at shutdown) is still sealed and reaches the screen.
TEST_F(FrameCycleTest, AFrameEndedJustBeforeTheWorkerStopsIsPresented) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const uint64_t presents = surface_present_count();
    ASSERT_TRUE(tessera_begin_frame());
    tessera_end_frame();
    stop_frame_worker();
    wait_for_presenter_idle();
    EXPECT_EQ(surface_present_count(), presents + 1);
  }
}

TEST_F(FrameCycleTest, EmptyFrameClearsToTheGxClearColourAndIsCaptured) {
  gx::g_gxState.clearColor = {0.25f, 0.5f, 0.75f, 1.0f};
  ASSERT_TRUE(tessera_begin_frame());
  ExpectUniformCapture(EndFrameCaptured(), 64, 128, 191);
}

TEST_F(FrameCycleTest, ForcedSplitContinuesTheFrameWithTheSameImage) {
  gx::g_gxState.clearColor = {0.25f, 0.5f, 0.75f, 1.0f};
  gfx::set_staging_capacity_limits_for_testing({0x300000, 0x1800000, 64, 0x800000});
  ASSERT_TRUE(tessera_begin_frame());
  const uint64_t splits = gfx::staging_split_count();
  const uint64_t epoch = gfx::staging_epoch();
  const uint8_t indices[48] = {1, 2, 3};
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    gfx::push_indices(indices, sizeof(indices));
    EXPECT_TRUE(gfx::staging_has_space({0, 0, 16, 0}));
    EXPECT_FALSE(gfx::staging_has_space({0, 0, 17, 0}));
    gfx::ensure_staging_space({0, 0, 32, 0});
    EXPECT_EQ(gfx::staging_split_count(), splits + 1);
    EXPECT_EQ(gfx::staging_epoch(), epoch + 1);
    EXPECT_EQ(gfx::staging_usage()[gfx::kIndexRegion], 0u);
    EXPECT_EQ(gfx::push_indices(indices, 32), (gfx::Range{0, 32}));
    ASSERT_EQ(gfx::g_renderPasses.size(), 1u);
    EXPECT_FALSE(gfx::g_renderPasses[0].clearColorOnLoad);
    EXPECT_FALSE(gfx::g_renderPasses[0].clearDepthOnLoad);
    EXPECT_EQ(gfx::g_renderPasses[0].commands.size(), 2u);  // its viewport and scissor
  }
  ExpectUniformCapture(EndFrameCaptured(), 64, 128, 191);
}

// Without interpolation a frame is presented once: one file, the image the window shows; a request for a frame that
// has gone by is dropped.
TEST_F(FrameCycleTest, PresentCaptureWritesTheFramesPresentedImage) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tessera_present_capture_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  gx::g_gxState.clearColor = {0.25f, 0.5f, 0.75f, 1.0f};
  ASSERT_TRUE(tessera_begin_frame());
  const uint32_t frame = gfx::current_frame() + 1;
  tessera_request_present_capture(frame - 1, (dir / "gone").c_str());
  tessera_request_present_capture(frame, (dir / "shown").c_str());
  tessera_end_frame();
  ASSERT_TRUE(tessera_begin_frame());
  ASSERT_TRUE(tessera_wait_for_frame_worker());
  std::ifstream in(dir / "shown_0.bmp", std::ios::binary);
  const testing::CapturedImage image = testing::DecodeCapture(
      std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  // The window's image, with the frame fitted into it.
  const TesseraWindowSize window = window::get_window_size();
  ASSERT_EQ(image.width, window.native_fb_width);
  ASSERT_EQ(image.height, window.native_fb_height);
  const uint8_t* centre = image.bgra.data() + (size_t{image.height / 2} * image.width + image.width / 2) * 4;
  EXPECT_NEAR(centre[2], 64, 1);
  EXPECT_NEAR(centre[1], 128, 1);
  EXPECT_NEAR(centre[0], 191, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "shown_1.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "gone_0.bmp"));
  std::filesystem::remove_all(dir);
}

// A frame capture of a source it cannot read back is reported with the frame and the format, and nothing is written.
TEST_F(FrameCycleTest, AFrameCaptureOfAnUnsupportedFormatNamesTheFrameAndTheFormat) {
  const test_support::TempFolder folder;
  const std::filesystem::path path = folder / "frame_capture.bmp";
  WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
  descriptor.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding;
  descriptor.size = {4, 4, 1};
  descriptor.format = WGPUTextureFormat_RGBA16Float;
  WGPUTexture texture = wgpuDeviceCreateTexture(webgpu::g_device, &descriptor);
  tessera_request_frame_capture(7, path.c_str());
  WGPUCommandEncoder encoder = create_command_encoder("Unsupported capture encoder");
  prepare_frame_capture(encoder, {nullptr, texture, descriptor.size, descriptor.format}, 7);
  complete_frame_capture();
  wgpuCommandEncoderRelease(encoder);
  wgpuTextureRelease(texture);
  std::vector<std::string> errors;
  for (const testing::LogLine& line : testing::CapturedLines()) {
    if (line.level == LOG_ERROR) errors.push_back(line.message);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"Frame 7 capture does not support texture format RGBA16Float"});
  EXPECT_FALSE(std::filesystem::exists(path));
}

// `count` frames at the retrace rate, each running `inFrame` after its begin; host pacing: the next frame starts
// when this one's retrace comes.
void RecordPacedFrames(int count, const std::function<void()>& inFrame) {
  constexpr uint64_t kInterval = 16'666'667;
  uint64_t anchor = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) + kInterval;
  for (int frame = 0; frame < count; ++frame) {
    tessera_set_present_schedule(anchor, kInterval);
    ASSERT_TRUE(tessera_begin_frame());
    inFrame();
    tessera_end_frame();
    while (static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) < anchor) {
      std::this_thread::yield();
    }
    anchor += kInterval;
  }
}

// Rates are measured by the present-timing benchmark; here every paced frame must reach the screen.
TEST_F(FrameCycleTest, EveryPacedFrameIsPresented) {
  wait_for_presenter_idle();
  TesseraPresentTiming before{};
  tessera_get_present_timing(&before);
  RecordPacedFrames(30, [] {});
  ASSERT_TRUE(tessera_begin_frame());
  ASSERT_TRUE(tessera_wait_for_frame_worker());
  wait_for_presenter_idle();
  TesseraPresentTiming timing{};
  tessera_get_present_timing(&timing);
  EXPECT_EQ(timing.totalPresents - before.totalPresents, 30u);
  EXPECT_GT(timing.samplesUsed, 0u);
}

// The host sets the viewport policy in every frame, after its begin. Kept at the widescreen policy, it resizes the
// window once and then nothing: every paced frame is presented and no frame begin waits for the worker.
TEST_F(FrameCycleTest, APolicySetEveryFrameKeepsPresentingAndOverlapping) {
  ASSERT_TRUE(tessera_begin_frame());
  TesseraSetViewportPolicy(static_cast<int32_t>(gx::kPolicyFill));
  tessera_end_frame();
  ASSERT_TRUE(tessera_begin_frame());
  ASSERT_TRUE(tessera_wait_for_frame_worker());
  wait_for_presenter_idle();
  const uint64_t presentsBefore = surface_present_count();
  const uint64_t beginWaitsBefore = frame_worker_waits().atFrameBegin;
  RecordPacedFrames(30, [] { TesseraSetViewportPolicy(static_cast<int32_t>(gx::kPolicyFill)); });
  ASSERT_TRUE(tessera_begin_frame());
  ASSERT_TRUE(tessera_wait_for_frame_worker());
  wait_for_presenter_idle();
  EXPECT_EQ(surface_present_count() - presentsBefore, 30u);
  EXPECT_EQ(frame_worker_waits().atFrameBegin, beginWaitsBefore);
  tessera_set_present_schedule(0, 0);
  TesseraSetViewportPolicy(static_cast<int32_t>(gx::kPolicyFit));
  tessera_end_frame();
  ASSERT_TRUE(tessera_begin_frame());
  ASSERT_TRUE(tessera_wait_for_frame_worker());
}

// A whole-EFB copy with every clear folds the clears into the next pass's load; the copied frame is kept in
// the target and the frame goes on from the cleared EFB; a partial copy loads.
TEST_F(FrameCycleTest, WholeEfbCopyWithClearsFoldsThemIntoTheNextLoad) {
  gx::g_gxState.clearColor = {1.0f, 0.0f, 0.0f, 1.0f};
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    gfx::ResolveRequest whole = testing::WholeFrameCopy("Test copy", {0.0f, 0.0f, 1.0f, 1.0f});
    whole.clearAlpha = whole.clearDepth = true;
    whole.clearDepthValue = 1.0f;
    gfx::resolve_pass(whole);
    ASSERT_EQ(gfx::g_renderPasses.size(), 2u);
    EXPECT_EQ(gfx::g_currentRenderPass, 1u);
    const gfx::RenderPass& copied = gfx::g_renderPasses[0];
    EXPECT_TRUE(copied.resolveSnapshotUsed);
    EXPECT_FALSE(copied.resolveNeedsBlit);
    EXPECT_EQ(copied.resolveUniform.size, gfx::staging_uniform_bytes(48));
    EXPECT_TRUE(gfx::g_renderPasses[1].clearColorOnLoad);
    EXPECT_TRUE(gfx::g_renderPasses[1].clearDepthOnLoad);

    gfx::ResolveRequest corner = whole;
    corner.target = gfx::new_render_texture(10, 10, 6, "Test corner copy");
    corner.rect = {-5, -5, 15, 15};
    gfx::resolve_pass(corner);
    const gfx::RenderPass& cornerPass = gfx::g_renderPasses[1];
    EXPECT_EQ(cornerPass.resolveRect.width, 10);
    EXPECT_EQ(cornerPass.resolveRect.x, 0);
    EXPECT_FALSE(gfx::g_renderPasses[2].clearColorOnLoad);
    EXPECT_FALSE(gfx::g_renderPasses[2].clearDepthOnLoad);
  }
  ExpectUniformCapture(EndFrameCaptured(), 0, 0, 255);
}

TEST_F(FrameCycleTest, OffscreenRenderingSuspendsAndRestoresTheEfbPass) {
  ASSERT_TRUE(tessera_begin_frame());
  std::lock_guard gpu(renderer_gpu_mutex());
  const webgpu::Viewport efbViewport = gfx::g_cachedViewport;
  gfx::begin_offscreen(128, 64);
  EXPECT_TRUE(gfx::is_offscreen());
  ASSERT_EQ(gfx::g_renderPasses.size(), 1u);
  EXPECT_EQ(gfx::g_renderPasses[0].targetSize.width, 128u);
  EXPECT_TRUE(gfx::g_suspendedEfbPass.has_value());
  EXPECT_EQ(gfx::g_cachedViewport.width, 128.0f);
  gfx::end_offscreen();
  EXPECT_FALSE(gfx::is_offscreen());
  ASSERT_EQ(gfx::g_renderPasses.size(), 2u);
  EXPECT_EQ(gfx::g_currentRenderPass, 1u);
  EXPECT_TRUE(gfx::g_renderPasses[1].clearColorOnLoad);  // the EFB pass itself, back in the list
  EXPECT_EQ(gfx::g_renderPasses[1].targetSize.width, webgpu::g_frameBuffer.size.width);
  EXPECT_TRUE(gfx::g_cachedViewport == efbViewport);
  // Without a suspended pass the EFB is loaded, not cleared.
  gfx::begin_offscreen(128, 64);
  gfx::g_suspendedEfbPass.reset();
  gfx::end_offscreen();
  EXPECT_FALSE(gfx::g_renderPasses.back().clearColorOnLoad);
  EXPECT_FALSE(gfx::g_renderPasses.back().clearDepthOnLoad);
}

// Runs `call` as the game thread would and reports whether it returned within a generous deadline. When it did not,
// a begin from this thread (what the call waits for) lets it finish, so that the test can go on.
bool ReturnsWithoutABegin(const std::function<void()>& call) {
  std::promise<void> done;
  std::future<void> returned = done.get_future();
  std::thread game([&] {
    call();
    done.set_value();
  });
  const bool inTime = returned.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!inTime) tessera_begin_frame();
  game.join();
  return inTime;
}

// A frame ended and never followed by a begin (an exception left the host's present between the two): the next
// end, a drain and a wait for the worker return, the next begin opens a frame, and its frame reaches the screen.
TEST_F(FrameCycleTest, AnEndADrainOrAWaitWithoutABeginReturnsAndTheNextBeginWorks) {
  const struct {
    const char* name;
    void (*call)();
  } cases[] = {
      {"a second end", [] { tessera_end_frame(); }},
      {"a drain", [] { GXDrawDone(); }},
      {"a wait for the worker", [] { tessera_wait_for_frame_worker(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tessera_begin_frame());
    tessera_end_frame();
    EXPECT_TRUE(ReturnsWithoutABegin(c.call));
    ASSERT_TRUE(tessera_begin_frame());
    ASSERT_TRUE(tessera_wait_for_frame_worker());
    wait_for_presenter_idle();
    const uint64_t presents = surface_present_count();
    tessera_end_frame();
    ASSERT_TRUE(tessera_begin_frame());
    ASSERT_TRUE(tessera_wait_for_frame_worker());
    wait_for_presenter_idle();
    EXPECT_EQ(surface_present_count(), presents + 1);
  }
}

// A scissor decoded before the frame's first pass exists (GX calls before the first begin) clips the first draw of
// the frame, and says nothing: the pass begins with it.
TEST_F(FrameCycleTest, AScissorSetBeforeTheFramesFirstPassClipsItsFirstDraw) {
  testing::ScopedLogCapture capture(LOG_WARNING);
  testing::SetUpScreenSpace();
  GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);  // the frame begins cleared to black, not to GXInit's grey
  GXSetScissor(0, 0, 100, 80);
  GXDrawDone();
  ASSERT_TRUE(tessera_begin_frame());
  testing::Rect(0, 0, 640, 480, 200, 100, 50, 255);
  GXSetScissor(0, 0, 640, 480);
  testing::ExpectPixels(testing::EndFrameCapturedImage(), [](float x, float y) -> std::optional<testing::Rgb> {
    if (std::abs(x - 100) < 2 || std::abs(y - 80) < 2) return std::nullopt;
    if (x < 100 && y < 80) return testing::Rgb{200, 100, 50};
    return testing::Rgb{0, 0, 0};
  });
  for (const testing::LogLine& line : capture.lines()) ADD_FAILURE() << line.message;
}

TEST_F(FrameCycleTest, WaitsWithoutTimeoutOnlyReadTheIdleFlag) {
  static std::atomic<int> calls{0};
  calls = 0;
  tessera_set_frame_worker_wait_callback([] { ++calls; });
  ASSERT_TRUE(tessera_begin_frame());
  tessera_end_frame();
  // Sealed and waiting for the next begin: busy, and a zero wait neither blocks nor calls back.
  EXPECT_FALSE(tessera_wait_for_frame_worker_for(0));
  EXPECT_EQ(calls.load(), 0);
  // A bounded wait that times out runs the callback once.
  EXPECT_FALSE(tessera_wait_for_frame_worker_for(2000));
  EXPECT_EQ(calls.load(), 1);
  ASSERT_TRUE(tessera_begin_frame());
  EXPECT_TRUE(tessera_wait_for_frame_worker());
  EXPECT_TRUE(tessera_wait_for_frame_worker_for(0));
  tessera_set_frame_worker_wait_callback(nullptr);
}
}  // namespace
}  // namespace tessera
