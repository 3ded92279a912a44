// A frame with 1, 8 and 32 small CPU-visible texture copies (8 x 4 texels of R8, 32 bytes each) and a draw-done
// that puts them into guest RAM, against the same frame without copies, timed in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench_renderer.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/present.h"
#include "tessera/gx/gx_copy.h"
#include "tessera/gx/gx_sync.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint32_t kFormatR8 = 0x28;
constexpr uint32_t kStride = 64;
constexpr int kRuns = 3;
constexpr int kFramesPerRun = 20;

alignas(64) uint8_t g_ram[32 * kStride];

void BeginFrame() {
  for (int tries = 0; tries < 1000 && !tessera_begin_frame(); ++tries) tessera_update();
}

// One frame: the copies, the game's draw-done (the copies it may read land), the display copy, the frame's end.
double FrameMillis(int copies) {
  const auto start = Clock::now();
  BeginFrame();
  // As the bridge's copy does: the GX work so far is drawn first.
  for (int i = 0; i < copies; ++i) {
    GXDrawDone();
    GXCopyTex(g_ram + kStride * i, false);
  }
  GXDrawDone();
  tessera_flush_efb_copies_to_ram();
  GXCopyDisp(nullptr, true);
  tessera_end_frame();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_EfbCopiesAtDrawDone(benchmark::State& state) {
  BenchRenderer renderer(state, "tessera_efb_draw_done_bench");
  if (!renderer.started()) return;
  tessera::gx::register_host_range(g_ram, sizeof(g_ram));
  BeginFrame();
  GXSetTexCopySrc(0, 0, 8, 4);
  GXSetTexCopyDst(8, 4, kFormatR8, false);
  const int copies = static_cast<int>(state.range(0));
  // Warm: the copy textures, read-back buffers and pipelines exist before the timing starts.
  for (int i = 0; i < 4; ++i) FrameMillis(copies);
  double withCopies = 0, without = 0;
  // In runs of frames: a frame pays for the encoding of the one before, so each run starts with one untimed.
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      FrameMillis(copies);
      for (int i = 0; i < kFramesPerRun; ++i) withCopies += FrameMillis(copies);
      FrameMillis(0);
      for (int i = 0; i < kFramesPerRun; ++i) without += FrameMillis(0);
    }
  }
  BeginFrame();
  tessera_wait_for_frame_worker();
  state.counters["frame_ms"] = withCopies / (kRuns * kFramesPerRun * state.iterations());
  state.counters["bare_frame_ms"] = without / (kRuns * kFramesPerRun * state.iterations());
  state.counters["ratio_to_bare"] = without > 0 ? withCopies / without : 0;
}
BENCHMARK(BM_EfbCopiesAtDrawDone)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
