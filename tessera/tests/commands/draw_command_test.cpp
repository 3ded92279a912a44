// Recorded draws through the frame core on the running renderer: GX draws of a small test pipeline that fetches
// its vertices from the staging data, partial EFB clears, forced staging splits, abort_frame and EFB flushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "frame_capture_support.h"
#include "renderer_session.h"
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/gx_draw.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/offscreen.h"
#include "tessera/frame/pipeline_states.h"
#include "tessera/frame/present.h"
#include "tessera/frame/render_target_size.h"
#include "tessera/frame/staging.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/gx/gx_state.h"
#include "tessera/pipeline_cache/pipeline_cache.h"

namespace tessera {
namespace {
using testing::CapturedImage;
using testing::EndFrameCapturedImage;
using testing::ExpectImage;
using testing::Rgb;

// Vertices are pairs of clip-space floats in the vertex region, found through the uniform's base.
constexpr const char* kTestShader = R"(
@group(0) @binding(0) var<storage, read> verts: array<f32>;
struct DrawUniform {
  color: vec4<f32>,
  base: u32,
};
@group(1) @binding(0) var<uniform> draw: DrawUniform;
@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
  let at = draw.base + index * 2u;
  return vec4<f32>(verts[at], verts[at + 1u], 0.5, 1.0);
}
@fragment
fn fs_main() -> @location(0) vec4<f32> {
  return draw.color;
}
)";

WGPURenderPipeline CreateTestPipeline(WGPUCompareFunction depthCompare) {
  WGPUShaderModule module = webgpu::create_wgsl_module(kTestShader, "Test rectangle module");
  WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
  target.format = webgpu::g_frameBuffer.format;
  const WGPUFragmentState fragment = webgpu::single_target_fragment(module, target);
  const WGPUDepthStencilState depth = webgpu::efb_depth_state(false, depthCompare);
  WGPURenderPipelineDescriptor descriptor =
      webgpu::efb_pipeline_descriptor(gx::pipeline_layout(), module, fragment, depth);
  descriptor.label = webgpu::Label("Test rectangle pipeline");
  WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(webgpu::g_device, &descriptor);
  wgpuShaderModuleRelease(module);
  return pipeline;
}

// Draws at depth 0.5, which is nearer than a frame's cleared depth (depth is reversed: 1 is near).
uint64_t TestPipeline(WGPUCompareFunction depthCompare = WGPUCompareFunction_Always) {
  const uint32_t key[2] = {0x7e57, static_cast<uint32_t>(depthCompare)};
  return gfx::find_pipeline(gfx::ShaderType::Gx, key, [depthCompare] { return CreateTestPipeline(depthCompare); });
}

// A rectangle of whole pixels [x0, x1) x [y0, y1) in one colour (0 to 255 per channel).
struct Rect {
  uint32_t x0, y0, x1, y1;
  Rgb color;
  bool covers(uint32_t x, uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Records the rectangle as two indexed triangles, splitting the batch when it does not fit.
void RecordRect(const Rect& rect, uint64_t pipeline = TestPipeline()) {
  const WGPUExtent3D size = webgpu::g_frameBuffer.size;
  const auto ndcX = [&](uint32_t x) { return static_cast<float>(x) / static_cast<float>(size.width) * 2 - 1; };
  const auto ndcY = [&](uint32_t y) { return 1 - static_cast<float>(y) / static_cast<float>(size.height) * 2; };
  const float verts[8] = {ndcX(rect.x0), ndcY(rect.y0), ndcX(rect.x1), ndcY(rect.y0),
                          ndcX(rect.x0), ndcY(rect.y1), ndcX(rect.x1), ndcY(rect.y1)};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  struct {
    float color[4];
    uint32_t base;
    uint32_t pad[3];
  } uniform{};
  gfx::ensure_staging_space({sizeof(verts), gfx::staging_uniform_bytes(sizeof(uniform)), sizeof(indices), 0});
  const gfx::Range vertRange = gfx::push_verts(verts, sizeof(verts));
  uniform.color[0] = static_cast<float>(rect.color.r) / 255;
  uniform.color[1] = static_cast<float>(rect.color.g) / 255;
  uniform.color[2] = static_cast<float>(rect.color.b) / 255;
  uniform.color[3] = 1;
  uniform.base = vertRange.offset / 4;
  gx::DrawData draw{};
  draw.pipeline = pipeline;
  draw.vertRange = vertRange;
  draw.idxRange = gfx::push_indices(indices, sizeof(indices));
  draw.uniformRange = gfx::push_uniform(&uniform, sizeof(uniform));
  draw.vertexCount = 4;
  draw.indexCount = 6;
  draw.instanceCount = 1;
  draw.dstAlpha = 0xFFFFFFFF;
  gfx::push_draw_command(draw);
}

// The last rectangle covering a pixel gives its colour, else the clear colour.
Rgb Reference(const std::vector<Rect>& rects, Rgb background, uint32_t x, uint32_t y) {
  for (auto it = rects.rbegin(); it != rects.rend(); ++it) {
    if (it->covers(x, y)) return it->color;
  }
  return background;
}

// Overlapping rectangles over the whole EFB, some reaching its edges.
std::vector<Rect> Scene() {
  const WGPUExtent3D size = webgpu::g_frameBuffer.size;
  std::vector<Rect> rects;
  for (uint32_t i = 0; i < 12; ++i) {
    const uint32_t x0 = (i * 53) % (size.width - 40), y0 = (i * 37) % (size.height - 30);
    rects.push_back({x0, y0, std::min(x0 + 40 + i * 9, size.width), std::min(y0 + 30 + i * 7, size.height),
                     Rgb{static_cast<int>((i * 97) % 256), static_cast<int>((i * 31 + 64) % 256),
                         static_cast<int>(255 - i * 20)}});
  }
  return rects;
}

constexpr Rgb kBackground{64, 128, 191};

class DrawCommandTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    gx::g_gxState.clearColor = {0.25f, 0.5f, 0.75f, 1.0f};
    // The rectangles are in EFB pixels: the game's viewport and scissor cover the whole EFB.
    const WGPUExtent3D size = webgpu::g_frameBuffer.size;
    saved_ = {gx::g_gxState.logicalViewport, gx::g_gxState.logicalScissor};
    gx::g_gxState.logicalViewport = {0, 0, static_cast<float>(size.width), static_cast<float>(size.height), 0, 1};
    gx::g_gxState.logicalScissor = {0, 0, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)};
  }
  void TearDown() override {
    // No compile a test requested goes on into the next one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (gfx::queued_pipeline_count() != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(gfx::queued_pipeline_count(), 0u) << "a pipeline compile still runs after a minute";
    gx::g_gxState.logicalViewport = saved_.first;
    gx::g_gxState.logicalScissor = saved_.second;
    gx::g_gxState.clearColor = {0, 0, 0, 1};
    gfx::set_staging_capacity_limits_for_testing(gfx::kStagingRegionSizes);
    gfx::set_skip_unready_pipelines(false);
  }

 private:
  std::pair<webgpu::Viewport, gfx::ClipRect> saved_;
};

TEST_F(DrawCommandTest, RecordedDrawsGiveTheReferenceImage) {
  const std::vector<Rect> rects = Scene();
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    for (const Rect& rect : rects) RecordRect(rect);
    EXPECT_EQ(gfx::g_drawCallCount, rects.size());
    const gx::DrawData* last = gfx::get_last_draw_command();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->indexCount, 6u);
    // A scissor change ends the run of GX draws a next draw could extend.
    gfx::set_scissor({1, 1, 2, 2});
    EXPECT_EQ(gfx::get_last_draw_command(), nullptr);
  }
  ExpectImage(EndFrameCapturedImage(), [&](uint32_t x, uint32_t y) { return Reference(rects, kBackground, x, y); });
}

TEST_F(DrawCommandTest, ForcedSplitsGiveTheSameImageAsNone) {
  const std::vector<Rect> rects = Scene();
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    for (const Rect& rect : rects) RecordRect(rect);
  }
  const CapturedImage whole = EndFrameCapturedImage();
  ExpectImage(whole, [&](uint32_t x, uint32_t y) { return Reference(rects, kBackground, x, y); });

  // Room for three rectangles' vertices per batch.
  gfx::set_staging_capacity_limits_for_testing({3 * 32, 0x1800000, 0x200000, 0x800000});
  const uint64_t splits = gfx::staging_split_count();
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    for (const Rect& rect : rects) RecordRect(rect);
  }
  EXPECT_EQ(gfx::staging_split_count() - splits, rects.size() / 3 - 1);
  const CapturedImage split = EndFrameCapturedImage();
  EXPECT_TRUE(split == whole);
}

struct PartialClearCase {
  const char* name;
  gfx::ClipRect rect;  // as the copy asks for it
  bool clearColor, clearAlpha, clearDepth;
  Rect cleared;  // what the clear draw covers, worked out from the clamping rules
};

void PrintTo(const PartialClearCase& c, std::ostream* out) { *out << c.name; }

class PartialClearTest : public DrawCommandTest, public ::testing::WithParamInterface<PartialClearCase> {};

// A copy that clears a part of the EFB (or colour without alpha) clears with a draw in the next pass.
TEST_P(PartialClearTest, ClearDrawCoversTheClampedRectangle) {
  const PartialClearCase& c = GetParam();
  ASSERT_EQ(webgpu::g_frameBuffer.size.width, 640u);  // the rectangles are worked out for a 640-wide EFB
  const Rect underneath{0, 0, webgpu::g_frameBuffer.size.width, webgpu::g_frameBuffer.size.height, Rgb{200, 40, 10}};
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    RecordRect(underneath);
    gfx::ResolveRequest copy;
    copy.target = gfx::new_render_texture(16, 16, 6, "Test partial copy");
    copy.rect = c.rect;
    copy.clearColor = c.clearColor;
    copy.clearAlpha = c.clearAlpha;
    copy.clearDepth = c.clearDepth;
    copy.clearColorValue = {0.0f, 1.0f, 0.0f, 1.0f};
    copy.clearDepthValue = 1.0f;
    gfx::resolve_pass(copy);
    const gfx::RenderPass& next = gfx::g_renderPasses.back();
    EXPECT_FALSE(next.clearColorOnLoad);
    ASSERT_EQ(next.commands.size(), 3u);  // the clear draw, then the viewport and scissor
    ASSERT_EQ(next.commands[0].type, gfx::CommandType::Draw);
    ASSERT_EQ(next.commands[0].data.draw.shaderType, gfx::ShaderType::Clear);
    const gfx::clear::DrawData& draw = next.commands[0].data.draw.clear;
    EXPECT_EQ(draw.uniformRange.size, gfx::staging_uniform_bytes(16));
    // The clear is not a GX draw a next draw could extend.
    EXPECT_EQ(gfx::get_last_draw_command(), nullptr);
  }
  const Rect& cleared = c.cleared;
  const bool colorCleared = c.clearColor;
  ExpectImage(EndFrameCapturedImage(), [&](uint32_t x, uint32_t y) {
    return colorCleared && cleared.covers(x, y) ? cleared.color : underneath.color;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, PartialClearTest,
    ::testing::Values(
        PartialClearCase{"Inside", {10, 20, 100, 50}, true, true, true, {10, 20, 110, 70, Rgb{0, 255, 0}}},
        PartialClearCase{"OverTheTopLeftCorner", {-5, -5, 20, 20}, true, true, false, {0, 0, 15, 15, Rgb{0, 255, 0}}},
        PartialClearCase{"PastTheRightEdge", {700, 10, 5, 5}, true, true, false, {639, 10, 640, 15, Rgb{0, 255, 0}}},
        // Colour without alpha never folds into the load: the whole target is drawn.
        PartialClearCase{"WholeColourWithoutAlpha", {0, 0, 4096, 4096}, true, false, false,
                         {0, 0, 4096, 4096, Rgb{0, 255, 0}}},
        // Depth only: the colour stays.
        PartialClearCase{"DepthOnly", {10, 20, 100, 50}, false, false, true, {10, 20, 110, 70, Rgb{0, 255, 0}}}),
    [](const ::testing::TestParamInfo<PartialClearCase>& info) { return std::string(info.param.name); });

TEST_F(DrawCommandTest, PartialDepthClearHidesLaterDrawsBehindIt) {
  const Rect cleared{100, 50, 300, 150, kBackground};
  const Rect behind{0, 0, webgpu::g_frameBuffer.size.width, webgpu::g_frameBuffer.size.height, Rgb{10, 220, 30}};
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    gfx::ResolveRequest copy;
    copy.target = gfx::new_render_texture(16, 16, 6, "Test depth-clearing copy");
    copy.rect = {100, 50, 200, 100};
    copy.clearDepth = true;
    copy.clearDepthValue = 1.0f;  // nearest
    gfx::resolve_pass(copy);
    RecordRect(behind, TestPipeline(WGPUCompareFunction_Greater));
  }
  ExpectImage(EndFrameCapturedImage(),
              [&](uint32_t x, uint32_t y) { return cleared.covers(x, y) ? kBackground : behind.color; });
}

TEST_F(DrawCommandTest, ClearDepthUniformIsClamped) {
  ASSERT_TRUE(tessera_begin_frame());
  std::lock_guard gpu(renderer_gpu_mutex());
  for (const auto& [depth, uploaded] : {std::pair{-0.5f, 0.0f}, std::pair{2.0f, 1.0f}, std::pair{0.25f, 0.25f}}) {
    gfx::clear::DrawData draw{};
    draw.pipeline = gfx::pipeline_ref(gfx::clear::pipeline_config(1, false, false, true));
    draw.depth = depth;
    gfx::push_draw_command(draw);
    const gfx::clear::DrawData& recorded = gfx::g_renderPasses.back().commands.back().data.draw.clear;
    float stored[4];
    std::memcpy(stored, gfx::g_uniforms.data + recorded.uniformRange.offset, sizeof(stored));
    EXPECT_EQ(stored[0], uploaded);
    EXPECT_EQ(stored[1], 0.0f);
    EXPECT_EQ(stored[3], 0.0f);
  }
}

TEST_F(DrawCommandTest, AbortFrameLeavesNothingPresentedAndTheNextFrameWorks) {
  ASSERT_TRUE(tessera_begin_frame());
  ASSERT_TRUE(tessera_wait_for_frame_worker());
  wait_for_presenter_idle();
  TesseraPresentTiming before{};
  tessera_get_present_timing(&before);
  const uint32_t frame = gfx::current_frame();
  const Rect thrownAway{0, 0, 640, 480, Rgb{255, 0, 0}};
  const Rect kept{100, 100, 300, 200, Rgb{0, 255, 0}};
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    RecordRect(thrownAway);
    gfx::begin_offscreen(64, 64);
    RecordRect(thrownAway);
    gfx::abort_frame();
    EXPECT_TRUE(gfx::g_renderPasses.empty());
    EXPECT_EQ(gfx::g_currentRenderPass, gfx::kNoRenderPass);
    EXPECT_FALSE(gfx::is_offscreen());
    EXPECT_FALSE(gfx::g_suspendedEfbPass.has_value());
    EXPECT_EQ(gfx::staging_usage(), (gfx::RegionBytes{}));
    EXPECT_EQ(gfx::current_frame(), frame);
    // The recording thread opens the frame again itself.
    ASSERT_TRUE(gfx::begin_frame());
    RecordRect(kept);
  }
  ExpectImage(EndFrameCapturedImage(), [&](uint32_t x, uint32_t y) { return Reference({kept}, kBackground, x, y); });
  wait_for_presenter_idle();
  TesseraPresentTiming after{};
  tessera_get_present_timing(&after);
  EXPECT_EQ(after.totalPresents - before.totalPresents, 1u);
}

// The suspended EFB pass's draws read the leading bytes of each region: a split keeps them at the same offsets.
TEST_F(DrawCommandTest, EfbDataIsRetainedAcrossASplitWhileOffscreen) {
  const Rect efb{40, 30, 200, 120, Rgb{250, 200, 0}};
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    RecordRect(efb);
    gfx::begin_offscreen(64, 64);
    const gfx::RegionBytes retained = gfx::g_suspendedEfbBytes;
    EXPECT_EQ(retained, gfx::staging_usage());
    std::array<std::vector<uint8_t>, 4> before;
    const std::array<const ByteBuffer*, 4> regions{&gfx::g_verts, &gfx::g_uniforms, &gfx::g_indices,
                                                   &gfx::g_storage};
    for (size_t r = 0; r < regions.size(); ++r) before[r].assign(regions[r]->data, regions[r]->data + retained[r]);
    // Room for one offscreen rectangle's vertices beside the retained ones.
    gfx::set_staging_capacity_limits_for_testing({retained[gfx::kVertexRegion] + 48, 0x1800000, 0x200000, 0x800000});
    RecordRect({0, 0, 64, 64, Rgb{1, 2, 3}});
    const uint64_t splits = gfx::staging_split_count();
    gfx::ensure_staging_space({32, 0, 0, 0});
    EXPECT_EQ(gfx::staging_split_count(), splits + 1);
    EXPECT_EQ(gfx::staging_usage(), retained);
    for (size_t r = 0; r < regions.size(); ++r) {
      EXPECT_EQ(std::vector<uint8_t>(regions[r]->data, regions[r]->data + retained[r]), before[r]) << "region " << r;
    }
    EXPECT_TRUE(gfx::is_offscreen());
    EXPECT_TRUE(gfx::g_renderPasses.back().persistent);
    gfx::end_offscreen();
    // Back on the EFB nothing is retained any more: a need that only an empty batch holds asks for a split.
    EXPECT_FALSE(gfx::staging_has_space({52, 0, 0, 0}));
  }
  ExpectImage(EndFrameCapturedImage(), [&](uint32_t x, uint32_t y) { return Reference({efb}, kBackground, x, y); });
}

TEST_F(DrawCommandTest, EfbCopyFlushSubmitsTheFrameSoFarAndResumesIt) {
  // A 16 x 16 RGBA8 copy takes 1024 bytes: too large to be read back with its frame, so it waits for a flush.
  alignas(64) static uint8_t destination[1024];
  gx::register_host_range(destination, sizeof(destination));
  EXPECT_FALSE(tessera_flush_efb_copy_to_ram(nullptr));
  EXPECT_FALSE(tessera_flush_efb_copy_to_ram(destination));
  const Rect first{0, 0, 320, 240, Rgb{255, 0, 0}};
  const Rect second{160, 120, 480, 360, Rgb{0, 0, 255}};
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    const uint64_t epoch = gfx::staging_epoch();
    EXPECT_TRUE(tessera_flush_efb_copies_to_ram());  // nothing pending: no submission
    EXPECT_EQ(gfx::staging_epoch(), epoch);
    RecordRect(first);
    gfx::efb_ram::schedule(destination, 16, 16, 6, gfx::new_render_texture(16, 16, 6, "Test RAM copy"));
    EXPECT_TRUE(gfx::efb_ram::has_pending(destination));
    const uint32_t frame = gfx::current_frame();
    EXPECT_TRUE(tessera_flush_efb_copy_to_ram(destination));
    EXPECT_FALSE(gfx::efb_ram::has_pending(nullptr));
    EXPECT_EQ(gfx::staging_epoch(), epoch + 1);
    EXPECT_EQ(gfx::current_frame(), frame);
    ASSERT_EQ(gfx::g_renderPasses.size(), 1u);
    EXPECT_FALSE(gfx::g_renderPasses[0].clearColorOnLoad);
    EXPECT_FALSE(gfx::g_renderPasses[0].clearDepthOnLoad);
    RecordRect(second);
  }
  ExpectImage(EndFrameCapturedImage(),
              [&](uint32_t x, uint32_t y) { return Reference({first, second}, kBackground, x, y); });
}

// Guest RAM of 0x11 bytes for a 16 x 16 RGBA8 copy (1024 bytes: too large to be read back with its frame), and the
// copy of a fresh render texture into it, which reads as transparent black and so writes zeros.
struct LargeCopy {
  alignas(64) uint8_t destination[1024];
  void reset() {
    std::memset(destination, 0x11, sizeof(destination));
    gx::register_host_range(destination, sizeof(destination));
  }
  void schedule() {
    gfx::efb_ram::schedule(destination, 16, 16, 6, gfx::new_render_texture(16, 16, 6, "Test RAM copy"));
  }
  bool written() const {
    return std::all_of(std::begin(destination), std::end(destination), [](uint8_t b) { return b == 0; });
  }
};

// A copy too large to be read back with its frame still reaches guest RAM: the frame's end writes it before the
// frame is sealed.
TEST_F(DrawCommandTest, ALargeCopyReachesGuestRamBeforeItsFrameIsSealed) {
  static LargeCopy copy;
  copy.reset();
  const Rect drawn{0, 0, 640, 480, Rgb{0, 255, 0}};
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    RecordRect(drawn);
    copy.schedule();
    EXPECT_TRUE(gfx::efb_ram::has_pending(copy.destination));
  }
  ExpectImage(EndFrameCapturedImage(), [&](uint32_t x, uint32_t y) { return Reference({drawn}, kBackground, x, y); });
  EXPECT_TRUE(copy.written());
  EXPECT_FALSE(gfx::efb_ram::has_pending(nullptr));
}

// A flush while an offscreen target is active writes the copy made there and leaves the offscreen recording and
// the suspended EFB pass as they were.
TEST_F(DrawCommandTest, AFlushWhileOffscreenKeepsTheOffscreenTargetAndTheSuspendedEfbPass) {
  static LargeCopy copy;
  copy.reset();
  const Rect efb{40, 30, 200, 120, Rgb{250, 200, 0}};
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    RecordRect(efb);
    gfx::begin_offscreen(64, 64);
    RecordRect({0, 0, 64, 64, Rgb{1, 2, 3}});
    copy.schedule();
    EXPECT_TRUE(tessera_flush_efb_copy_to_ram(copy.destination));
    EXPECT_TRUE(copy.written());
    EXPECT_TRUE(gfx::is_offscreen());
    EXPECT_TRUE(gfx::g_suspendedEfbPass.has_value());
    EXPECT_TRUE(gfx::g_renderPasses.back().persistent);
    gfx::end_offscreen();
  }
  ExpectImage(EndFrameCapturedImage(), [&](uint32_t x, uint32_t y) { return Reference({efb}, kBackground, x, y); });
}

TEST_F(DrawCommandTest, PipelinesAreMadeOncePerConfiguration) {
  const uint32_t created = tessera_get_stats()->createdPipelines;
  int made = 0;
  const uint32_t key = 0x5eed;
  const auto create = [&made] {
    ++made;
    return CreateTestPipeline(WGPUCompareFunction_Always);
  };
  const uint64_t handle = gfx::find_pipeline(gfx::ShaderType::Gx, key, create);
  EXPECT_EQ(gfx::find_pipeline(gfx::ShaderType::Gx, key, create), handle);
  // Requested outside a frame, the pipeline is made by a compile worker.
  WGPURenderPipeline pipeline = nullptr;
  EXPECT_TRUE(gfx::wait_pipeline(handle, pipeline));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(tessera_get_stats()->createdPipelines, created + 1);
  // The shader type seeds the handle.
  EXPECT_NE(gfx::pipeline_handle(gfx::ShaderType::Clear, &key, sizeof(key)), handle);
  EXPECT_TRUE(gfx::try_pipeline(handle, pipeline));
  EXPECT_NE(pipeline, nullptr);
}

TEST_F(DrawCommandTest, TargetSizeAndSampleCountFollowTheCurrentPass) {
  const WGPUExtent3D efb = webgpu::g_frameBuffer.size;
  ASSERT_TRUE(tessera_begin_frame());
  std::lock_guard gpu(renderer_gpu_mutex());
  EXPECT_EQ(gfx::get_render_target_size().width, efb.width);
  EXPECT_EQ(gfx::get_sample_count(), webgpu::g_graphicsConfig.sampleCount);
  gfx::begin_offscreen(96, 48);
  EXPECT_EQ(gfx::get_render_target_size().width, 96u);
  EXPECT_EQ(gfx::get_render_target_size().height, 48u);
  EXPECT_EQ(gfx::get_sample_count(), 1u);
  EXPECT_EQ(gfx::get_frame_buffer_size().height, efb.height);
  gfx::end_offscreen();
  EXPECT_EQ(gfx::get_render_target_size().height, efb.height);
}

TEST_F(DrawCommandTest, UnreadyPipelinesAreSkippedOnlyWhenAllowed) {
  constexpr uint64_t kUnknown = 0x1234;
  uint64_t current = TestPipeline();
  WGPURenderPipeline made = nullptr;
  ASSERT_TRUE(gfx::wait_pipeline(current, made));
  EXPECT_TRUE(gfx::bind_pipeline(current, nullptr, current, false));
  gfx::set_skip_unready_pipelines(true);
  const size_t lines = testing::CapturedLines().size();
  EXPECT_FALSE(gfx::bind_pipeline(kUnknown, nullptr, current, false));
  EXPECT_EQ(testing::CapturedLines().size(), lines);
  EXPECT_FALSE(gfx::bind_pipeline(kUnknown, nullptr, current, true));
  EXPECT_EQ(current, TestPipeline());
  ASSERT_EQ(testing::CapturedLines().size(), lines + 1);
  EXPECT_EQ(testing::CapturedLines().back().message,
            "Pipeline 0x1234 is unavailable for a persistent resolve pass; dropping its draw");
}
// The frame's end decodes what waits in the GX command buffer, and every batch places the arrays anew. The clear Z
// and its register word are put back, so that the load is not a repeat the next time the test runs.
TEST_F(DrawCommandTest, EndFrameDrainsTheCommandBufferAndBatchesForgetArrayPlacements) {
  const uint32_t clearDepth = gx::g_gxState.clearDepth;
  const uint32_t clearDepthWord = gx::g_gxState.bpRegisters[0x51];
  gx::g_gxState.arrays[3].storageRange = {64, 32};
  ASSERT_TRUE(tessera_begin_frame());
  EXPECT_EQ(gx::g_gxState.arrays[3].storageRange, (gfx::Range{0, 0}));
  gx::g_gxState.arrays[3].storageRange = {64, 32};
  gx::fifo::put_u8(0x61);  // BP load: the copy clear Z
  gx::fifo::put_u32(0x51123456);
  EXPECT_NE(gx::fifo::get_buffer_size(), 0u);
  tessera_end_frame();
  EXPECT_EQ(gx::fifo::get_buffer_size(), 0u);
  EXPECT_EQ(gx::g_gxState.clearDepth, 0x123456u);
  EXPECT_TRUE(tessera_begin_frame());
  EXPECT_TRUE(tessera_wait_for_frame_worker());
  EXPECT_EQ(gx::g_gxState.arrays[3].storageRange, (gfx::Range{0, 0}));
  gx::g_gxState.clearDepth = clearDepth;
  gx::g_gxState.bpRegisters[0x51] = clearDepthWord;
}
}  // namespace
}  // namespace tessera
