// Wall time of finalising an interpolated frame at 240 frames per second (three slot copies per draw) for 1,000 and
// 5,000 matched draws, with the work spread over the worker pool or on the sealing thread alone, and of recording
// the frame's draws on the game thread; each against the bare copying of the same uniform blocks in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tessera/frame/staging.h"
#include "tessera/gx/gx_state.h"
#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/interpolation/frame_interpolation_state.h"

namespace {
using namespace tessera;

constexpr uint64_t kBlockSize = 1024;
constexpr uint64_t kPositionOffset = 64;
constexpr uint64_t kNormalOffset = kPositionOffset + 480;

// Uniform staging wrapped over host memory, the GX matrices set per draw, two frames recorded per run.
class InterpolatedFrames {
 public:
  explicit InterpolatedFrames(uint64_t draws) : draws_(draws), staging_(gfx::kStagingRegionSizes[gfx::kUniformRegion]) {
    gfx::g_cachedLimits.minUniformBufferOffsetAlignment = 256;
    blocks_.assign(draws * kBlockSize, 0);
    gx::set_frame_interpolation_fps(240);
  }
  ~InterpolatedFrames() {
    gx::set_frame_interpolation_fps(0);
    gx::begin_frame_interpolation();
    gx::finalize_frame_interpolation();
    gfx::g_uniforms = ByteBuffer();
  }

  // Begins frame `frame` and records every draw; groups of eight draws share a key, so matching has to pick.
  void Record(uint64_t frame) {
    gfx::g_uniforms = ByteBuffer(staging_.data(), staging_.size());
    gx::begin_frame_interpolation();
    for (uint64_t i = 0; i < draws_; ++i) {
      const float angle = 0.01f * static_cast<float>(frame + i);
      const Mat3x4 m{{{std::cos(angle), -std::sin(angle), 0, 20.0f * (i % 97) + frame},
                      {std::sin(angle), std::cos(angle), 0, 30.0f * (i / 97)},
                      {0, 0, 1, -100}}};
      gx::g_gxState.pnMatrices[0] = {m, m};
      gx::g_gxState.currentPnMatrix = 0;
      uint8_t* block = &blocks_[i * kBlockSize];
      std::memcpy(block + kPositionOffset, &m, sizeof(m));
      const Mat4x4 projection{{{1.0f + 0.001f * frame, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -2}, {0, 0, -1, 0}}};
      std::memcpy(block, &projection, sizeof(projection));
      const uint64_t key = i / 8 + 1;
      const gx::FrameInterpolationDrawIdentity identity{key, key * 31, 7, 0};
      const gx::InterpolatedUniformLayout layout{block, kBlockSize, 0, kPositionOffset, kNormalOffset, 0, 0};
      benchmark::DoNotOptimize(gx::record_interpolation_draw(identity, projection, 1, layout));
    }
  }

  // One bare copy of every draw's block per slot, into the staging region.
  void CopyBlocks(uint64_t slots) {
    uint8_t* out = staging_.data();
    for (uint64_t slot = 0; slot < slots; ++slot) {
      for (uint64_t i = 0; i < draws_; ++i, out += kBlockSize) std::memcpy(out, &blocks_[i * kBlockSize], kBlockSize);
    }
    benchmark::ClobberMemory();
  }

  // Nanoseconds of CopyBlocks(slots) now: the median of five.
  double CopyNanoseconds(uint64_t slots) {
    std::array<double, 5> runs{};
    for (double& run : runs) {
      const auto start = std::chrono::steady_clock::now();
      CopyBlocks(slots);
      run = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
  }

 private:
  uint64_t draws_;
  std::vector<uint8_t> staging_;
  std::vector<uint8_t> blocks_;
};

void BM_FinalizeInterpolatedFrame(benchmark::State& state) {
  const auto draws = static_cast<uint64_t>(state.range(0));
  gx::interpolation_state().copyWorkersEnabled = state.range(1) != 0;
  InterpolatedFrames frames(draws);
  uint64_t frame = 0;
  frames.Record(frame++);
  gx::finalize_frame_interpolation();
  double finalizeNanoseconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    frames.Record(frame++);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    gx::finalize_frame_interpolation();
    finalizeNanoseconds += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  gx::interpolation_state().copyWorkersEnabled = true;
  state.counters["draws"] = static_cast<double>(draws);
  // The finalize over one bare copy of each slot's block on this thread.
  state.counters["vs_bare_copies"] =
      finalizeNanoseconds / static_cast<double>(state.iterations()) / frames.CopyNanoseconds(3);
}
BENCHMARK(BM_FinalizeInterpolatedFrame)
    ->ArgNames({"draws", "pool"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The game thread's share: a frame start and every draw recorded with its three slot reservations.
void BM_RecordInterpolatedDraws(benchmark::State& state) {
  const auto draws = static_cast<uint64_t>(state.range(0));
  InterpolatedFrames frames(draws);
  uint64_t frame = 0;
  frames.Record(frame++);
  gx::finalize_frame_interpolation();
  double recordNanoseconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    frames.Record(frame++);
    recordNanoseconds += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    gx::finalize_frame_interpolation();
    state.ResumeTiming();
  }
  state.counters["draws"] = static_cast<double>(draws);
  // The recording over one bare copy of each draw's block.
  state.counters["vs_bare_copies"] =
      recordNanoseconds / static_cast<double>(state.iterations()) / frames.CopyNanoseconds(1);
}
BENCHMARK(BM_RecordInterpolatedDraws)
    ->ArgName("draws")
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The bare host operation: copying each draw's block once per slot.
void BM_CopyUniformBlocksBaseline(benchmark::State& state) {
  InterpolatedFrames frames(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) frames.CopyBlocks(3);
}
BENCHMARK(BM_CopyUniformBlocksBaseline)->ArgName("draws")->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
}  // namespace
