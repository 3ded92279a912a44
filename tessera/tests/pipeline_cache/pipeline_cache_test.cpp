// The pipeline cache and the GX pipeline creator on the running renderer: queueing, waits, failed creations and
// the shared shader modules.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "renderer_session.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_vertex_desc.h"
#include "tessera/pipeline_cache/gx_pipeline.h"
#include "tessera/pipeline_cache/pipeline_cache.h"

namespace tessera {
namespace {
using testing::CapturedLines;

// The level must be equal, while the text may stand anywhere in the message.
bool Logged(const std::vector<testing::LogLine>& lines, TesseraLogLevel level, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const testing::LogLine& line) {
    return line.level == level && line.message.find(text) != std::string::npos;
  });
}
// Searches the lines since the test's SetUp, which empties the capture.
bool Logged(TesseraLogLevel level, const std::string& text) { return Logged(CapturedLines(), level, text); }

class PipelineCacheTest : public testing::RendererSession {
 protected:
  // This hides the base class's function of the same name, and GoogleTest calls just this one, so
  // the base version that starts the renderer has to be called by hand.
  static void SetUpTestSuite() {
    RendererSession::SetUpTestSuite();
    // A copy, because SetUp clears the captured lines before the first test can look at those of
    // the start.
    startLines_ = CapturedLines();
  }
  inline static std::vector<testing::LogLine> startLines_;
};

TEST_F(PipelineCacheTest, WorkerCountIsHardwareThreadsLessTwoAndLogged) {
  const uint32_t threads = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown, and 0 - 2 would wrap round to a
  // huge unsigned value. Below three threads the result is 1; 8 threads give 6, and 24 or more
  // give 22.
  const uint32_t expected = threads < 3 ? 1 : std::min(threads - 2, 22u);
  const std::string line =
      fmt::format("Enabled {} priority pipeline compilation workers (22 background prewarm)", expected);
  EXPECT_TRUE(Logged(startLines_, LOG_INFO, line));
}

TEST_F(PipelineCacheTest, RequestsDuringAFrameQueueOnceAndTheCountReturnsToZero) {
  ASSERT_TRUE(tessera_begin_frame());
  std::promise<void> release;
  // The creator blocks on this future, which keeps the creation pending while the test looks at
  // the queue. Without it a worker could finish before the count is read.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> creations{0};
  // The lambda uses the test's locals by reference and runs on another thread, so the test has to
  // wait for the pipeline before those locals go out of scope.
  const auto creator = [&] {
    ++creations;
    released.wait();
    return gfx::clear::create_pipeline(gfx::clear::pipeline_config(1, true, true, true));
  };
  const uint32_t key[2] = {0xCAC4E, 1};
  const uint64_t first = gfx::find_pipeline(gfx::ShaderType::Gx, key, creator);
  // The same key while the first request is still pending: it must return the same handle and
  // leave the queued count at 1.
  const uint64_t second = gfx::find_pipeline(gfx::ShaderType::Gx, key, creator);
  EXPECT_EQ(first, second);
  EXPECT_EQ(tessera_get_queued_pipeline_count(), 1);
  WGPURenderPipeline pipeline = nullptr;
  EXPECT_FALSE(gfx::try_pipeline(first, pipeline));
  // This must come before the wait below, which would otherwise wait for a creator that is itself
  // waiting.
  release.set_value();
  EXPECT_TRUE(gfx::wait_pipeline(first, pipeline));
  EXPECT_NE(pipeline, nullptr);
  EXPECT_EQ(creations.load(), 1);
  EXPECT_EQ(tessera_get_queued_pipeline_count(), 0);
  tessera_end_frame();
}

TEST_F(PipelineCacheTest, AFailedCreationSkipsItsDrawsInsteadOfStopping) {
  ASSERT_TRUE(tessera_begin_frame());
  const uint32_t key[2] = {0xFA11ED, 2};
  // A value-initialised pipeline handle is null, which is how a creator reports failure.
  const uint64_t handle = gfx::find_pipeline(gfx::ShaderType::Gx, key, [] { return WGPURenderPipeline{}; });
  WGPURenderPipeline pipeline = nullptr;
  // The blocking wait goes first, so the creation is over when the lookup that does not wait and
  // the queue count are checked. A failure must leave the queue like a success does.
  EXPECT_FALSE(gfx::wait_pipeline(handle, pipeline));
  EXPECT_FALSE(gfx::wait_pipeline_for_persistent_pass(handle, pipeline));
  EXPECT_FALSE(gfx::try_pipeline(handle, pipeline));
  EXPECT_EQ(tessera_get_queued_pipeline_count(), 0);
  tessera_end_frame();
}

TEST_F(PipelineCacheTest, ClearPipelineTheDeviceRefusesIsCaughtInItsErrorScope) {
  // Three samples is no valid sample count.
  EXPECT_EQ(gfx::clear::create_pipeline(gfx::clear::pipeline_config(3, true, true, true)), nullptr);
  // The creator was called directly, without a handle or the queue, so the null result and this
  // line are its own doing.
  EXPECT_TRUE(Logged(LOG_ERROR, "EFB Clear Pipeline (color true, alpha true, depth true) not created"));
}

TEST_F(PipelineCacheTest, ClearPipelinesDuringAFrameAreCompiledAtOnce) {
  ASSERT_TRUE(tessera_begin_frame());
  // A combination that no other test in this suite requests, so it cannot be ready from an earlier
  // one. The lookup follows without a wait, which succeeds only if the request itself compiled the
  // pipeline.
  const uint64_t handle = gfx::pipeline_ref(gfx::clear::pipeline_config(1, false, true, false));
  WGPURenderPipeline pipeline = nullptr;
  EXPECT_TRUE(gfx::try_pipeline(handle, pipeline));
  tessera_end_frame();
}

// GXInit's state with a position and a colour per vertex.
gx::PipelineConfig DefaultGxConfig() {
  GXInit(nullptr, 0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(0, GX_VA_CLR0, GX_POS_XYZ, GX_RGBA8, 0);
  // The GX calls above have to reach the renderer's state before it is read: pending changes are
  // flushed into the FIFO, then the FIFO is drained.
  __GXFlushDirtyIfSet();
  gx::fifo::drain();
  gx::PipelineConfig config;
  {
    // Held just while the shared state is read, and released before the caller creates pipelines.
    std::lock_guard gpu(renderer_gpu_mutex());
    gx::populate_pipeline_config(config, gx::GX_TRIANGLES, 0);
  }
  return config;
}

TEST_F(PipelineCacheTest, ConcurrentCreationsOfOneShaderBuildOneModule) {
  gx::PipelineConfig config = DefaultGxConfig();
  config.shaderConfig.fogType = 2;  // a shader no other test builds
  gx::PipelineConfig blended = config;
  // Blending lies outside shaderConfig, so the two configurations need different pipelines but the
  // same shader. If both threads built it, the module count would rise by 2.
  blended.blendMode = 1;
  const uint64_t before = gx::built_shader_module_count();
  WGPURenderPipeline pipelines[2] = {};
  // Each thread writes its own array element, and both are joined before the results are read, so
  // the array needs no lock.
  std::thread a([&] { pipelines[0] = gx::create_pipeline(config); });
  std::thread b([&] { pipelines[1] = gx::create_pipeline(blended); });
  a.join();
  b.join();
  EXPECT_EQ(gx::built_shader_module_count(), before + 1);
  for (WGPURenderPipeline pipeline : pipelines) {
    ASSERT_NE(pipeline, nullptr);
    // Pipelines created directly belong to the caller, so the test releases them.
    wgpuRenderPipelineRelease(pipeline);
  }
}

TEST_F(PipelineCacheTest, AConfigurationNoPipelineExistsForIsLoggedNotFatal) {
  gx::PipelineConfig config = DefaultGxConfig();
  // The rest of the configuration is valid, so the cull mode alone makes the creation fail.
  config.cullMode = 4;
  EXPECT_EQ(gx::create_pipeline(config), nullptr);
  EXPECT_TRUE(Logged(LOG_ERROR, "unsupported cull mode 4"));
}
}  // namespace
}  // namespace tessera
