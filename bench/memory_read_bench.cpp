// Big-endian 32-bit guest reads: native loads with a swap, the flat form as translated code reads (PpcLoad), and the
// table form.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cpu/translated_code.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
constexpr uint32_t kGuestBase = 0x80100000;
constexpr uint32_t kWordCount = 16 * 1024;  // 64 KiB: stays in cache for all three forms

// Opaque to the optimiser, like a guest register: every form computes 32-bit wrapping addresses.
uint32_t StartOffset(uint32_t value) {
  benchmark::DoNotOptimize(value);
  return value;
}

void EnsureGuestMemory() {
  static const bool initialised = [] {
    Memory::Init(Memory::Config::WiiDefaults());
    for (uint32_t i = 0; i < kWordCount; ++i) Memory::Write32(kGuestBase + 4 * i, i * 2654435761u);
    return true;
  }();
  benchmark::DoNotOptimize(initialised);
}

// Big-endian loads of host words at 32-bit wrapping offsets: the bare host operation.
void RunLoadAndSwapLoop(benchmark::State& state, const uint8_t* base, uint32_t start) {
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kWordCount; ++i) {
      uint32_t raw;
      std::memcpy(&raw, base + uint32_t(start + 4 * i), 4);
      sum += __builtin_bswap32(raw);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWordCount);
}

void BM_NativeLoadAndSwap(benchmark::State& state) {
  std::vector<uint32_t> words(kWordCount);
  for (uint32_t i = 0; i < kWordCount; ++i) words[i] = __builtin_bswap32(i * 2654435761u);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(words.data());
  const uint32_t start = StartOffset(0);
  RunLoadAndSwapLoop(state, base, start);
}
BENCHMARK(BM_NativeLoadAndSwap);

void BM_FlatFormRead32(benchmark::State& state) {
  EnsureGuestMemory();
  const uint32_t start = StartOffset(kGuestBase);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kWordCount; ++i) sum += PpcLoad<uint32_t>(start + 4 * i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWordCount);
}
BENCHMARK(BM_FlatFormRead32);

void BM_TableFormRead32(benchmark::State& state) {
  EnsureGuestMemory();
  const uint32_t start = StartOffset(kGuestBase);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kWordCount; ++i) sum += MemoryInline::Read32(start + 4 * i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWordCount);
}
BENCHMARK(BM_TableFormRead32);
}  // namespace
