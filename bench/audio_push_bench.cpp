// One AI DMA block into the audio backend (frame swap, optional gain, queue check) against a bare copy of it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "hle/audio/audio_backend.h"
#include "hle/audio/audio_output.h"

namespace {
constexpr uint32_t kBlockBytes = 640;  // 5 ms of 32 kHz stereo

bool Open(uint32_t, uint32_t, std::string*) { return true; }
void Close() {}
int64_t Queued() { return 0; }
bool Discard(const void* bytes, uint32_t, std::string*) {
  benchmark::DoNotOptimize(bytes);
  return true;
}
bool ReplaceNothing(const void* (*)(uint32_t, void*), void*, std::string*) { return true; }
// Never lost, nothing announced.
bool Never() { return false; }
const AudioOutput::Device kDiscardingDevice{&Open, &Close, &Queued, &Discard, &ReplaceNothing, &Never, &Never};

std::vector<uint8_t> Block() {
  std::vector<uint8_t> block(kBlockBytes);
  for (uint32_t i = 0; i < kBlockBytes; ++i) block[i] = static_cast<uint8_t>(i * 37);
  return block;
}

void BM_CopyBlock(benchmark::State& state) {
  const std::vector<uint8_t> block = Block();
  std::vector<uint8_t> out(kBlockBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), block.data(), kBlockBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_CopyBlock);

// state.range(0): the master volume in per cent (100 skips the gain pass).
void BM_PushWiiAiSamples(benchmark::State& state) {
  AudioOutput::ScopedDevice device(kDiscardingDevice);
  AudioBackend& backend = AudioBackend::Instance();
  backend.Shutdown();
  backend.SetMasterVolume(static_cast<float>(state.range(0)) / 100.0f);
  backend.Init(32000, 2);
  const std::vector<uint8_t> block = Block();
  for (auto _ : state) benchmark::DoNotOptimize(backend.PushWiiAiSamplesBE16(block.data(), kBlockBytes));
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
  backend.Shutdown();
  backend.SetMasterVolume(1.0f);
}
BENCHMARK(BM_PushWiiAiSamples)->Arg(100)->Arg(50);
}  // namespace
