// On the running renderer (needs a display): creating a GX pipeline for a new configuration against creating a
// pipeline of a trivial WGSL shader, and GX draw commands decoded and recorded through admission against copying
// their bytes.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_renderer.h"
#include "tessera/commands/command_processor.h"
#include "tessera/core/tessera.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/gx_draw.h"
#include "tessera/frame/pipeline_states.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_lighting.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_texgen.h"
#include "tessera/gx/gx_transform.h"
#include "tessera/gx/gx_vertex_desc.h"
#include "tessera/pipeline_cache/gx_pipeline.h"

namespace {
using namespace tessera;

// Screen-space triangles with a position and a colour per vertex, as in a simple 2D scene.
void SetUpScene() {
  GXInit(nullptr, 0);
  const float ortho[4][4] = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 480, 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
  GXSetProjection(ortho, 1);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  for (uint32_t fmt = 0; fmt < 2; ++fmt) {
    GXSetVtxAttrFmt(fmt, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(fmt, GX_VA_CLR0, GX_POS_XYZ, GX_RGBA8, 0);
  }
  GXSetNumChans(1);
  GXSetChanCtrl(4, false, 0, 1, 0, 0, 2);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0xFF, 0xFF, 4);
  GXSetTevOp(0, 4);
  __GXFlushDirtyIfSet();
  gx::fifo::drain();
}

gx::PipelineConfig SceneConfig() {
  SetUpScene();
  gx::PipelineConfig config;
  std::lock_guard gpu(renderer_gpu_mutex());
  gx::populate_pipeline_config(config, gx::GX_TRIANGLES, 0);
  return config;
}

void BM_GxPipelineCreation(benchmark::State& state) {
  BenchRenderer renderer(state, "tessera_pipeline_bench");
  if (!renderer.started()) return;
  gx::PipelineConfig config = SceneConfig();
  uint32_t variant = 0;
  for (auto _ : state) {
    // A konstant selector no earlier run used: a new shader module each time.
    config.shaderConfig.tevStages[0].kcSel = ++variant;
    config.shaderConfig.tevStages[0].colorA = 14;
    WGPURenderPipeline pipeline = gx::create_pipeline(config);
    benchmark::DoNotOptimize(pipeline);
    if (pipeline != nullptr) wgpuRenderPipelineRelease(pipeline);
    if (variant == 7) variant = 11;  // 8-11 select no konstant colour
  }
}
BENCHMARK(BM_GxPipelineCreation)->Iterations(20)->Unit(benchmark::kMillisecond);

// The bare host operation: a pipeline of a two-line WGSL shader on the same layout, new each time.
void BM_TrivialPipelineCreation(benchmark::State& state) {
  BenchRenderer renderer(state, "tessera_pipeline_bench");
  if (!renderer.started()) return;
  uint32_t variant = 0;
  for (auto _ : state) {
    const std::string code = fmt::format(
        "@vertex fn vs_main() -> @builtin(position) vec4f {{ return vec4f({}.0, 0.0, 0.0, 1.0); }}\n"
        "@fragment fn fs_main() -> @location(0) vec4f {{ return vec4f(1.0); }}\n",
        ++variant);
    WGPUShaderModule module = webgpu::create_wgsl_module(code.c_str(), "Bench module");
    WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
    target.format = webgpu::g_graphicsConfig.surfaceConfig.format;
    const WGPUFragmentState fragment = webgpu::single_target_fragment(module, target);
    const WGPUDepthStencilState depth = webgpu::efb_depth_state(true, WGPUCompareFunction_Always);
    const WGPURenderPipelineDescriptor descriptor =
        webgpu::efb_pipeline_descriptor(gx::pipeline_layout(), module, fragment, depth);
    WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(webgpu::g_device, &descriptor);
    benchmark::DoNotOptimize(pipeline);
    wgpuRenderPipelineRelease(pipeline);
    wgpuShaderModuleRelease(module);
  }
}
BENCHMARK(BM_TrivialPipelineCreation)->Iterations(20)->Unit(benchmark::kMillisecond);

constexpr int kDrawsPerFrame = 1000;

void PutF32(std::vector<uint8_t>& out, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

// 1,000 triangle draw commands; with `alternate`, odd draws use vertex format 1, so that no draw merges.
std::vector<uint8_t> DrawStream(bool alternate) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < kDrawsPerFrame; ++i) {
    bytes.insert(bytes.end(), {static_cast<uint8_t>(0x90 | (alternate ? i & 1 : 0)), 0, 3});
    const float x = static_cast<float>(i % 40) * 16, y = static_cast<float>(i / 40) * 16;
    const float corners[3][2] = {{x, y}, {x + 12, y}, {x, y + 12}};
    for (const auto& corner : corners) {
      PutF32(bytes, corner[0]);
      PutF32(bytes, corner[1]);
      PutF32(bytes, -0.5f);
      bytes.insert(bytes.end(), {255, static_cast<uint8_t>(i), 0, 255});
    }
  }
  return bytes;
}

void BM_DrawsPerFrameThroughAdmission(benchmark::State& state) {
  BenchRenderer renderer(state, "tessera_pipeline_bench");
  if (!renderer.started()) return;
  const std::vector<uint8_t> stream = DrawStream(state.range(0) != 0);
  tessera_begin_frame();
  tessera_wait_for_frame_worker();
  SetUpScene();
  for (auto _ : state) {
    const uint32_t end = gx::fifo::process(stream.data(), static_cast<uint32_t>(stream.size()), true);
    benchmark::DoNotOptimize(end);
    state.PauseTiming();
    tessera_end_frame();
    tessera_begin_frame();
    tessera_wait_for_frame_worker();
    state.ResumeTiming();
  }
  tessera_end_frame();
  state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
}
BENCHMARK(BM_DrawsPerFrameThroughAdmission)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The bare host operation: copying the same command bytes.
void BM_CopyAdmittedDrawStream(benchmark::State& state) {
  const std::vector<uint8_t> stream = DrawStream(false);
  std::vector<uint8_t> copy(stream.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), stream.data(), stream.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
}
BENCHMARK(BM_CopyAdmittedDrawStream)->Unit(benchmark::kMicrosecond);
}  // namespace
