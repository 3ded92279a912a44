// Resolving eight sampled texture maps whose objects did not change (the per-map memo), against comparing eight
// texture-object records with saved copies; the allocation counter must stay where it was.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "allocation_count.h"
#include "tessera/commands/texture_resolve.h"
#include "tessera/gx/gx_state.h"
#include "tessera/shaders/shader.h"

namespace {
void LoadMaps() {
  for (uint32_t m = 0; m < tessera::gx::kTexMapCount; ++m) {
    GXTexObj_& map = tessera::gx::g_gxState.texMaps[m];
    map = tessera::gx::default_tex_map();
    map.width = map.height = 64;
    map.format = 6;
    map.id = m + 1;
    map.version = 1;
  }
}

void BM_ResolveUnchangedTextureMaps(benchmark::State& state) {
  LoadMaps();
  tessera::gx::ShaderInfo info{};
  info.sampledTextures.set();
  tessera::gx::resolve_sampled_textures(info);
  const uint64_t allocations = AllocationCount();
  for (auto _ : state) {
    tessera::gx::resolve_sampled_textures(info);
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(AllocationCount() - allocations);
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_ResolveUnchangedTextureMaps);

// The bare host operation: one field-wise comparison of each map's record with a saved copy.
void BM_CompareTextureMapRecords(benchmark::State& state) {
  LoadMaps();
  const std::array<GXTexObj_, 8> saved = tessera::gx::g_gxState.texMaps;
  for (auto _ : state) {
    int same = 0;
    for (uint32_t m = 0; m < 8; ++m) {
      same += std::memcmp(&saved[m], &tessera::gx::g_gxState.texMaps[m], sizeof(GXTexObj_)) == 0;
    }
    benchmark::DoNotOptimize(same);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_CompareTextureMapRecords);
}  // namespace
