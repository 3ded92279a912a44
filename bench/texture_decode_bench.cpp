// Decoding one 512 x 512 GX texture per format; the counter compares it with a bare copy of the same output bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "copy_ratio.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/decoding/gx_texture_layout.h"
#include "tessera/decoding/texture_conversion.h"

namespace {
using namespace tessera::gfx;
constexpr uint32_t kSide = 512;

std::vector<uint8_t> RandomBytes(size_t count) {
  std::mt19937 random(24);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

void BM_ConvertTexture(benchmark::State& state) {
  const auto format = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> source = RandomBytes(*tiled_data_size(*tile_layout(format), kSide, kSide, 1));
  uint64_t outputBytes = 0;
  const bench::CopyRatio ratio;
  for (auto _ : state) {
    const ConvertedTexture converted = convert_texture(format, kSide, kSide, 1, {source.data(), source.size()});
    outputBytes = converted.data.length;
    benchmark::DoNotOptimize(converted.data.data);
  }
  ratio.Report(state, outputBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outputBytes));
}
BENCHMARK(BM_ConvertTexture)
    ->ArgName("format")
    ->Arg(GX_TF_I4)
    ->Arg(GX_TF_I8)
    ->Arg(GX_TF_IA4)
    ->Arg(GX_TF_IA8)
    ->Arg(GX_TF_RGB565)
    ->Arg(GX_TF_RGB5A3)
    ->Arg(GX_TF_RGBA8)
    ->Arg(GX_TF_C4)
    ->Arg(GX_TF_C8)
    ->Arg(GX_TF_C14X2)
    ->Arg(GX_TF_CMPR)
    ->Arg(GX_TF_R8_PC);

// The bare host operation: a copy of an RGBA8 output of the same size into a preallocated buffer.
void BM_CopyTextureOutput(benchmark::State& state) {
  const std::vector<uint8_t> source = RandomBytes(size_t{kSide} * kSide * 4);
  std::vector<uint8_t> copy(source.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_CopyTextureOutput);
}  // namespace
