// WGSL generation of one GX shader configuration, against copying a text of the same length.
#include <benchmark/benchmark.h>

#include <string>

#include "tessera/frame/staging.h"
#include "tessera/shaders/shader_wgsl.h"
#include "tessera/tests/shader_configs.h"

namespace {
using tessera::testing::ShaderCase;

// The cases are picked once, on the first call, and come out in the corpus's own order, not in the
// order of the names tested below. The index is not range-checked, so the benchmark ranges must
// stay within the number of picked cases.
const ShaderCase& CorpusCase(int64_t index) {
  static const std::vector<ShaderCase> kCases = [] {
    // Set before the corpus is requested, so it also holds for every generate_wgsl call here,
    // since both benchmarks fetch their case first.
    tessera::gfx::g_cachedLimits.minUniformBufferOffsetAlignment = 256;
    std::vector<ShaderCase> picked;
    for (const ShaderCase& c : tessera::testing::ShaderCorpus()) {
      if (c.name == "base" || c.name == "lighting 1/2" || c.name == "indirect 1/1" || c.name == "primitive mode 3" ||
          c.name == "largest uniform block") {
        picked.push_back(c);
      }
    }
    return picked;
  }();
  return kCases[static_cast<size_t>(index)];
}

void BM_GenerateWgsl(benchmark::State& state) {
  const ShaderCase& c = CorpusCase(state.range(0));
  state.SetLabel(c.name);
  size_t length = 0;
  for (auto _ : state) {
    const std::string text = tessera::gx::generate_wgsl(c.config, {false, false});
    length = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // The last text's length stands for every iteration, as the configuration stays the same
  // throughout a run.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}
BENCHMARK(BM_GenerateWgsl)->ArgName("config")->DenseRange(0, 4);

// The bare host operation: one allocation and copy of a generated text of the same length.
void BM_CopyWgslText(benchmark::State& state) {
  // Generated outside the timed loop, so only the string's allocation and copy are measured.
  const std::string source = tessera::gx::generate_wgsl(CorpusCase(state.range(0)).config, {false, false});
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_CopyWgslText)->ArgName("config")->DenseRange(0, 4);
}  // namespace
