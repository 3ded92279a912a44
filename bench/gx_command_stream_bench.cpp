// Splitting and decoding a synthetic 10,000-draw GX command stream, against copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <vector>

#include "tessera/commands/command_processor.h"
#include "tessera/core/config.h"
#include "tessera/fifo/command_stream.h"
#include "tessera/fifo/cp_register_cache.h"

namespace {
constexpr int kDraws = 10000;
constexpr uint32_t kVertexSize = 20;  // position xyz f32, colour RGBA8, one s16 st pair

// Per draw: a BP load, a CP load and a triangle strip of four vertices, as the GX API writes them.
std::vector<uint8_t> MakeStream() {
  std::vector<uint8_t> stream;
  for (int draw = 0; draw < kDraws; ++draw) {
    const uint8_t bp[] = {0x61, 0x28, 0x00, 0x03, static_cast<uint8_t>(draw)};
    const uint8_t cp[] = {0x08, 0xB0, 0x00, 0x00, 0x00, static_cast<uint8_t>(draw)};
    const uint8_t header[] = {0x98, 0x00, 0x04};
    stream.insert(stream.end(), std::begin(bp), std::end(bp));
    stream.insert(stream.end(), std::begin(cp), std::end(cp));
    stream.insert(stream.end(), std::begin(header), std::end(header));
    stream.insert(stream.end(), 4 * kVertexSize, static_cast<uint8_t>(draw));
  }
  return stream;
}

void BM_SplitDrawStream(benchmark::State& state) {
  const std::vector<uint8_t> stream = MakeStream();
  std::optional<uint32_t> sizes[8] = {kVertexSize};
  const auto size = static_cast<uint32_t>(stream.size());
  for (auto _ : state) {
    uint32_t draws = 0;
    for (uint32_t pos = 0; pos < size;) {
      const tessera::gx::Command command = tessera::gx::next_command(stream.data(), pos, size, true, sizes);
      draws += command.kind == tessera::gx::CommandKind::Draw;
      pos += command.length;
    }
    benchmark::DoNotOptimize(draws);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_SplitDrawStream);

// The same stream through the command processor, after the CP loads that make its vertices 20 bytes: position
// xyz f32, colour 0 RGBA8 and texture coordinate 0 st s16, all direct. Draws go to the draw admission seam.
void BM_ProcessDrawStream(benchmark::State& state) {
  const std::vector<uint8_t> draws = MakeStream();
  const std::vector<uint8_t> layout = {0x08, 0x50, 0x00, 0x00, 0x22, 0x00,  // position and colour 0 direct
                                       0x08, 0x60, 0x00, 0x00, 0x00, 0x01,  // texture coordinate 0 direct
                                       0x08, 0x70, 0x00, 0xE1, 0x60, 0x09};  // xyz f32, RGBA8, st s16
  tessera::g_config.minimumLogLevel = LOG_ERROR;
  tessera::gx::fifo::reset_cp_register_cache();
  tessera::gx::fifo::process(layout.data(), static_cast<uint32_t>(layout.size()), true);
  const auto size = static_cast<uint32_t>(draws.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(tessera::gx::fifo::process(draws.data(), size, true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_ProcessDrawStream);

// The bare host operation: one copy of the stream.
void BM_CopyDrawStream(benchmark::State& state) {
  const std::vector<uint8_t> stream = MakeStream();
  std::vector<uint8_t> copy(stream.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), stream.data(), stream.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_CopyDrawStream);
}  // namespace
