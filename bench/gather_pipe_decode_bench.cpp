// Gather-pipe bytes through the bridge's decoder (as word stores and as 32-byte bursts), against copying them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "copy_ratio.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/hle_gx_state.h"
#include "hle/vi/renderer_frame.h"
#include "support/gx_api_recorder.h"

namespace {
constexpr int kGroups = 256;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A frame's worth of what GX code writes: layout CP loads, BP loads, a matrix XF load and a small direct draw.
std::vector<uint8_t> FrameStream() {
  std::vector<uint8_t> out;
  for (int g = 0; g < kGroups; ++g) {
    out.insert(out.end(), {0x08, 0x50});
    Put32(out, (1u << 9) | (1u << 13));  // position and colour 0 direct
    out.insert(out.end(), {0x08, 0x70});
    Put32(out, 0x1 | (4u << 1) | (1u << 13) | (5u << 14));  // XYZ F32, RGBA8
    for (uint32_t r = 0; r < 4; ++r) {
      out.push_back(0x61);
      Put32(out, ((0x40 + r) << 24) | static_cast<uint32_t>(g));
    }
    out.insert(out.end(), {0x10, 0x00, 0x0B, 0x00, 0x00});  // 12 words at XF 0
    for (uint32_t w = 0; w < 12; ++w) Put32(out, 0x3F800000);
    out.insert(out.end(), {0x80, 0x00, 0x04});  // quads, format 0, 4 vertices
    for (uint32_t v = 0; v < 4; ++v) {
      for (uint32_t c = 0; c < 3; ++c) Put32(out, 0x3F000000 + v);
      Put32(out, 0xFF8040FF);
    }
  }
  while (out.size() % 32 != 0) out.push_back(0x00);
  return out;
}

// The renderer side does nothing, so only the decoder is measured.
GxBridge::GxApi QuietGx() {
  GxBridge::GxApi api = GxRecorder::kRecordingGx;
  api.applyBpReg = [](uint8_t, uint32_t) {};
  api.callDisplayList = [](const void*, uint32_t) {};
  api.submitRawDraw = [](uint8_t, GXVtxFmt, const uint8_t*, uint16_t, uint32_t) { return true; };
  api.setVtxDesc = [](GXAttr, GXAttrType) {};
  api.setVtxAttrFmt = [](GXVtxFmt, GXAttr, GXCompCnt, GXCompType, uint8_t) {};
  return api;
}

void Reset() {
  g_hleGxState = {};
  GxBridge::ClearPipeStage();
  g_alphaCompareValid = true;
  g_tesseraFrameActive = true;
}

void BM_GatherPipeWordStores(benchmark::State& state) {
  const std::vector<uint8_t> stream = FrameStream();
  const GxBridge::GxApi api = QuietGx();
  GxBridge::ScopedGxApi scope(api);
  Reset();
  const bench::CopyRatio ratio;
  for (auto _ : state) {
    for (size_t i = 0; i < stream.size(); i += 4) {
      GxBridge::PipeWrite32((uint32_t{stream[i]} << 24) | (uint32_t{stream[i + 1]} << 16) |
                            (uint32_t{stream[i + 2]} << 8) | stream[i + 3]);
    }
    benchmark::DoNotOptimize(g_hleGxState.stagingLen);
  }
  ratio.Report(state, stream.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_GatherPipeWordStores);

void BM_GatherPipeBursts(benchmark::State& state) {
  const std::vector<uint8_t> stream = FrameStream();
  const GxBridge::GxApi api = QuietGx();
  GxBridge::ScopedGxApi scope(api);
  Reset();
  const bench::CopyRatio ratio;
  for (auto _ : state) {
    for (size_t i = 0; i < stream.size(); i += 32) GxBridge::PipeWriteBurst(stream.data() + i, 32);
    benchmark::DoNotOptimize(g_hleGxState.stagingLen);
  }
  ratio.Report(state, stream.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_GatherPipeBursts);

// What the bridge cannot do without under the same stream: each group's six calls through the GX table (4 BP loads,
// the XF load, the raw draw) into the same empty callees, with no decoding.
void BM_GatherPipeGxCallFloor(benchmark::State& state) {
  const std::vector<uint8_t> stream = FrameStream();
  const GxBridge::GxApi api = QuietGx();
  GxBridge::ScopedGxApi scope(api);
  const uint8_t* bytes = stream.data();
  const bench::CopyRatio ratio;
  for (auto _ : state) {
    for (int g = 0; g < kGroups; ++g) {
      for (uint8_t r = 0; r < 4; ++r) GxBridge::Gx().applyBpReg(0x40 + r, static_cast<uint32_t>(g));
      GxBridge::Gx().callDisplayList(bytes + 32, 53);
      benchmark::DoNotOptimize(GxBridge::Gx().submitRawDraw(0x80, 0, bytes + 88, 4, 64));
    }
  }
  ratio.Report(state, stream.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_GatherPipeGxCallFloor);

// The bare host operation: one copy of the same bytes.
void BM_CopyPipeBytes(benchmark::State& state) {
  const std::vector<uint8_t> stream = FrameStream();
  std::vector<uint8_t> copy(stream.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), stream.data(), stream.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_CopyPipeBytes);
}  // namespace
