// GXLoadTexObj of an object whose binding the texture map already holds (no graphics-layer call), against the
// bare work it cannot avoid: reading the object's 32 guest bytes and comparing them with a copy.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_tex_load.h"
#include "hle/gx/gx_tex_obj_init.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/gx_api_recorder.h"

namespace {
constexpr uint32_t kObj = 0x80400000;
constexpr uint32_t kImage = 0x80500000;

void EnsureGuestMemory() {
  if (!Memory::Contains(kObj, 32)) Memory::Init(Memory::Config::WiiDefaults());
}

void BM_ReadAndCompareTexObjWords(benchmark::State& state) {
  EnsureGuestMemory();
  uint64_t copy[4] = {};
  for (uint32_t i = 0; i < 4; ++i) copy[i] = Memory::Read64(kObj + 8 * i);
  for (auto _ : state) {
    bool same = true;
    for (uint32_t i = 0; i < 4; ++i) same &= Memory::Read64(kObj + 8 * i) == copy[i];
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_ReadAndCompareTexObjWords);

void BM_LoadTexObjAlreadyBound(benchmark::State& state) {
  EnsureGuestMemory();
  GxBridge::ScopedGxApi scope(GxRecorder::kRecordingGx);
  GX__InitTexObj_80037030(kObj, kImage, 64, 64, 6, 0, 0, 0);
  GX__LoadTexObj_80037780(kObj, 0);
  GX__LoadTexObj_80037780(kObj, 0);
  const size_t calls = GxRecorder::Log().size();
  for (auto _ : state) GX__LoadTexObj_80037780(kObj, 0);
  if (GxRecorder::Log().size() != calls) state.SkipWithError("an unchanged load reached the graphics layer");
}
BENCHMARK(BM_LoadTexObjAlreadyBound);
}  // namespace
