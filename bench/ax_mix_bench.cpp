// One AX frame (3 ms) of 64 looping ADPCM voices, polyphase resampling, every bus on with its ramp, mixed inline,
// against the bare host work of adding the same samples into twelve buffers.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hle/audio/ax_state.h"
#include "hle/audio/dsp_hle.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
constexpr uint32_t kVoices = 64;
constexpr uint32_t kBlocks = 0x80300000;
constexpr uint32_t kBlockStride = 0x200;
constexpr uint32_t kList = 0x80380000;
constexpr uint32_t kSetUp = 0x80381000;
constexpr uint32_t kStereo = 0x80382000;
constexpr uint32_t kAdpcm = 0x80400000;  // ARAM nibble address 0x800000
constexpr uint32_t kAdpcmBytes = 0x8000;
constexpr double kFrameSeconds = 0.003;

// Every bus enabled with its ramp: guest bits 2, 4, 18, 20, 23, 25, 28 and 30.
constexpr uint32_t kAllBusesRamped = (1u << 2) | (1u << 4) | (1u << 18) | (1u << 20) | (1u << 23) | (1u << 25) |
                                     (1u << 28) | (1u << 30);

void Put16(uint32_t at, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) {
    Memory::Write16(at, w);
    at += 2;
  }
}
void Put32(uint32_t at, uint32_t value) { Put16(at, {static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value)}); }

void PutScene() {
  Memory::Init(Memory::Config::WiiDefaults());
  for (uint32_t i = 0; i < kAdpcmBytes; ++i) Memory::Write8(kAdpcm + i, i % 8 == 0 ? 0x1A : static_cast<uint8_t>(i * 73));
  const uint32_t start = (kAdpcm & 0x1FFFFFF) * 2;
  for (uint32_t v = 0; v < kVoices; ++v) {
    const uint32_t pb = kBlocks + v * kBlockStride;
    Put32(pb, v + 1 < kVoices ? pb + kBlockStride : 0);
    Put32(pb + 4, pb);
    Put16(pb + 8, {0, static_cast<uint16_t>(v % 4)});
    Put32(pb + 12, kAllBusesRamped);
    Put16(pb + 16, {1, 0});
    for (uint32_t bus = 0; bus < 12; ++bus) Put16(pb + 20 + 4 * bus, {static_cast<uint16_t>(0x1000 + 0x80 * v), 1});
    Put16(pb + 106, {0x7000, 0, 1, 0});  // envelope, step, looping, ADPCM
    Put32(pb + 114, start + 2);
    Put32(pb + 118, start + 2 * kAdpcmBytes - 1);
    Put32(pb + 122, start + 2 + 16 * v);
    Put16(pb + 126, {0x0900, 0xFC40, 0x0780, 0x0100, 0x0500, 0x0300, 0x0400, 0xFE00});
    Put16(pb + 160, {0x1A});
    Put32(pb + 166, 0x10000 + 0x123 * v);
    Put16(pb + 180, {0x1A});
  }
  Put16(kList, {0, static_cast<uint16_t>(kSetUp >> 16), static_cast<uint16_t>(kSetUp), 4,
                static_cast<uint16_t>(kBlocks >> 16), static_cast<uint16_t>(kBlocks), 11, 0x8000, 0, 0,
                static_cast<uint16_t>(kStereo >> 16), static_cast<uint16_t>(kStereo), 14});
}

void BM_AddSamplesIntoTwelveBuses(benchmark::State& state) {
  std::array<std::array<int32_t, 96>, 12> buses{};
  std::vector<int16_t> samples(kVoices * 96);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 131);
  for (auto _ : state) {
    for (uint32_t v = 0; v < kVoices; ++v) {
      for (auto& bus : buses) {
        for (uint32_t k = 0; k < 96; ++k) bus[k] += samples[v * 96 + k];
      }
    }
    benchmark::DoNotOptimize(buses.data());
    benchmark::ClobberMemory();
  }
  state.counters["voices_per_ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kVoices / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddSamplesIntoTwelveBuses);

void BM_MixAxFrame(benchmark::State& state) {
  PutScene();
  // The views of guest memory only: the full DSP start would read Config.toml from the user folder.
  AxDspHle::InitAram();
  AxDspHle::AXWii& ax = AxDspHle::Instance();
  std::lock_guard lock(ax.mutex);
  // A synthetic table in place of "dsp_coef.bin": the polyphase path costs the same for any values.
  for (uint32_t i = 0; i < ax.dspCoefficients.size(); ++i) ax.dspCoefficients[i] = (i % 4 == 1) ? 0x7000 : 0x0400;
  ax.coefficientsLoaded = true;
  ax.pbLayout = 3;
  constexpr uint32_t kWords = 13;
  for (uint32_t i = 0; i < kWords; ++i) ax.commandList[i] = Memory::Read16(kList + 2 * i);
  ax.mixJobDeferred = false;
  for (auto _ : state) {
    ax.ExecuteCommandList(1, kWords);
    benchmark::ClobberMemory();
  }
  state.counters["voices_per_ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kVoices / 1000.0, benchmark::Counter::kIsRate);
  // Seconds of audio mixed per second of this thread's CPU time (a rate over CPU time, not wall time): the
  // multiple of real time one core keeps up with.
  state.counters["audio_time_over_cpu_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixAxFrame);
}  // namespace
