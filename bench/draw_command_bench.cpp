// Recording 10,000 GX draw commands into a render pass with a recycled command list, against copying the same
// records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tessera/frame/render_pass.h"

namespace {
constexpr int kDraws = 10000;

tessera::gx::DrawData Draw(int index) {
  tessera::gx::DrawData draw{};
  draw.pipeline = 0x1234;
  draw.vertRange = {static_cast<uint32_t>(index) * 32, 32};
  draw.idxRange = {static_cast<uint32_t>(index) * 12, 12};
  draw.uniformRange = {static_cast<uint32_t>(index) * 256, 256};
  draw.vertexCount = 4;
  draw.indexCount = 6;
  draw.instanceCount = 1;
  draw.dstAlpha = 0xFFFFFFFF;
  return draw;
}

void BM_RecordDrawCommands(benchmark::State& state) {
  using namespace tessera::gfx;
  for (auto _ : state) {
    push_render_pass(RenderPass{});
    g_currentRenderPass = 0;
    for (int i = 0; i < kDraws; ++i) push_draw_command(Draw(i));
    benchmark::DoNotOptimize(g_renderPasses[0].commands.data());
    release_render_pass(g_renderPasses[0]);
    g_renderPasses.clear();
  }
  g_currentRenderPass = kNoRenderPass;
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RecordDrawCommands);

// The bare host operation: copying the same records, built beforehand, into a buffer of their size.
void BM_CopyDrawRecords(benchmark::State& state) {
  std::vector<tessera::gfx::Command> records(kDraws, tessera::gfx::Command{tessera::gfx::CommandType::Draw, {}});
  for (int i = 0; i < kDraws; ++i) {
    records[i].data.draw.shaderType = tessera::gfx::ShaderType::Gx;
    records[i].data.draw.gx = Draw(i);
  }
  std::vector<tessera::gfx::Command> copy(kDraws);
  for (auto _ : state) {
    std::memcpy(copy.data(), records.data(), kDraws * sizeof(tessera::gfx::Command));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_CopyDrawRecords);
}  // namespace
