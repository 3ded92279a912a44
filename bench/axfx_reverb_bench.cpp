// One frame of the native AXFX standard reverb on guest memory (checks, buffer resolution, the sample loop and the
// write-back) against the bare host operation: the same six big-endian delay-line taps and fused steps per sample on
// host arrays with nothing resolved.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "cpu/cpu_context.h"
#include "hle/audio/axfx_reverb.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
constexpr uint32_t kState = 0x80200000;
constexpr uint32_t kList = 0x80201000;
constexpr uint32_t kAux = 0x80202000;
constexpr uint32_t kLines = 0x80210000;
constexpr uint32_t kSamples = 96;
constexpr uint32_t kChannels = 3;
// Early, pre-delay, combs, all-passes: buffer offsets, position, length, samples.
struct Line {
  uint32_t buffers[3];
  uint32_t position;
  uint32_t length;
  uint32_t samples;
};
constexpr Line kLineLayout[] = {
    {{0, 4, 8}, 12, 16, 1200},      {{28, 32, 36}, 40, 44, 640},     {{52, 60, 68}, 76, 84, 1500},
    {{56, 64, 72}, 80, 88, 1700},   {{108, 116, 124}, 132, 140, 200}, {{112, 120, 128}, 136, 144, 300},
};
constexpr uint32_t kLineCount = std::size(kLineLayout);

void InstallEffect() {
  static const bool installed = [] {
    Memory::Init(Memory::Config::WiiDefaults());
    uint32_t pool = kLines;
    for (const Line& line : kLineLayout) {
      for (uint32_t buffer : line.buffers) {
        Memory::Write32(kState + buffer, pool);
        pool += 4 * line.samples;
      }
      Memory::Write32(kState + line.length, line.samples);
    }
    for (uint32_t c = 0; c < kChannels; ++c) Memory::Write32(kList + 4 * c, kAux + 384 * c);
    const std::pair<uint32_t, float> values[] = {{24, 0.4f},  {100, 0.7f}, {104, 0.65f}, {156, 0.6f},
                                                 {172, 0.3f}, {208, 0.8f}, {212, 0.5f},  {224, 1.0f}};
    for (const auto& [offset, value] : values) Memory::Write32(kState + offset, std::bit_cast<uint32_t>(value));
    Memory::Write32(0x806F7038, std::bit_cast<uint32_t>(1.0f));
    Memory::Write32(0x806F703C, std::bit_cast<uint32_t>(0.75f));
    return true;
  }();
  benchmark::DoNotOptimize(installed);
}

void BM_ReverbFrameNative(benchmark::State& state) {
  InstallEffect();
  CpuContext ctx{};
  for (auto _ : state) {
    for (uint32_t i = 0; i < kChannels * kSamples; ++i) Memory::Write32(kAux + 4 * i, i * 977);
    ctx.r[3] = kList;
    ctx.r[4] = kState;
    AXFXReverbStdExpCallback_800691b0(&ctx);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}
BENCHMARK(BM_ReverbFrameNative);

float Load(const uint32_t* at) { return std::bit_cast<float>(__builtin_bswap32(*at)); }
void Store(uint32_t* at, float value) { *at = __builtin_bswap32(std::bit_cast<uint32_t>(value)); }

// The bare host operation: per sample and channel, a big-endian read and write of each of the six lines around
// the same chain of fused steps, on host arrays; the input is refilled the same way each frame.
void BM_BareDelayLineFrame(benchmark::State& state) {
  std::vector<uint32_t> lines[kLineCount][kChannels];
  uint32_t positions[kLineCount] = {};
  for (uint32_t l = 0; l < kLineCount; ++l) {
    for (auto& channel : lines[l]) channel.assign(kLineLayout[l].samples, 0);
  }
  std::vector<uint32_t> aux(kChannels * kSamples);
  float lowPass[kChannels] = {};
  for (auto _ : state) {
    for (uint32_t i = 0; i < kChannels * kSamples; ++i) aux[i] = __builtin_bswap32(i * 977);
    for (uint32_t j = 0; j < kSamples; ++j) {
      for (uint32_t c = 0; c < kChannels; ++c) {
        float x = static_cast<float>(static_cast<int32_t>(__builtin_bswap32(aux[c * kSamples + j])));
        float acc = x;
        for (uint32_t l = 0; l < kLineCount; ++l) {
          uint32_t* tap = &lines[l][c][positions[l]];
          const float old = Load(tap);
          Store(tap, std::fma(0.6f, old, acc));
          acc = std::fma(old, 0.5f, acc);
        }
        lowPass[c] = std::fma(lowPass[c], 0.3f, acc);
        aux[c * kSamples + j] = __builtin_bswap32(std::bit_cast<uint32_t>(lowPass[c]));
      }
      for (uint32_t l = 0; l < kLineCount; ++l) {
        if (++positions[l] == kLineLayout[l].samples) positions[l] = 0;
      }
    }
    benchmark::DoNotOptimize(aux.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}
BENCHMARK(BM_BareDelayLineFrame);
}  // namespace
