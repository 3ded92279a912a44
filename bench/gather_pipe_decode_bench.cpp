// Gather-pipe bytes through the bridge's decoder (as word stores, directly and through the guest's entry, and as
// 32-byte bursts), against copying them: small groups with tiny draws, and groups shaped like a game's immediate
// draws, with strips of hundreds of vertices.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "copy_ratio.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/hle_gx_state.h"
#include "hle/vi/renderer_frame.h"
#include "memory/gather_pipe.h"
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

// 32 groups as a game draws lit, textured geometry: the layout's CP loads (position, normal, colour 0 and texture
// coordinate 0 direct), six BP loads of material state, three matrix XF loads and one triangle strip of 96 to 384
// vertices of 30 bytes.
constexpr int kStripGroups = 32;
constexpr uint32_t kStripVertices[4] = {96, 192, 288, 384};
constexpr uint8_t kMaterialBpRegs[6] = {0xC0, 0xC1, 0x41, 0x40, 0x00, 0x28};

std::vector<uint8_t> StripStream() {
  std::vector<uint8_t> out;
  const auto xf = [&out](uint32_t address, uint32_t words) {
    out.push_back(0x10);
    Put32(out, ((words - 1) << 16) | address);
    for (uint32_t w = 0; w < words; ++w) Put32(out, 0x3F800000 + w);
  };
  for (int g = 0; g < kStripGroups; ++g) {
    out.insert(out.end(), {0x08, 0x50});
    Put32(out, (1u << 9) | (1u << 11) | (1u << 13));  // position, normal and colour 0 direct
    out.insert(out.end(), {0x08, 0x60});
    Put32(out, 1u);  // texture coordinate 0 direct
    out.insert(out.end(), {0x08, 0x70});
    Put32(out, 0x1 | (4u << 1) | (3u << 10) | (1u << 13) | (5u << 14) | (1u << 21) | (4u << 22));
    for (const uint8_t reg : kMaterialBpRegs) {
      out.push_back(0x61);
      Put32(out, (uint32_t{reg} << 24) | static_cast<uint32_t>(g));
    }
    xf(0x000, 12);
    xf(0x400, 9);
    xf(0x078, 8);
    const uint32_t vertices = kStripVertices[g % 4];
    out.insert(out.end(), {0x98, static_cast<uint8_t>(vertices >> 8), static_cast<uint8_t>(vertices)});
    for (uint32_t v = 0; v < vertices; ++v) {
      for (uint32_t c = 0; c < 3; ++c) Put32(out, 0x3F000000 + v * 4 + c);
      for (uint32_t c = 0; c < 3; ++c) out.insert(out.end(), {0x40, static_cast<uint8_t>(c)});
      Put32(out, 0xFF8040FF);
      Put32(out, 0x3E800000 + v);
      Put32(out, 0x3F400000 + v);
    }
  }
  while (out.size() % 32 != 0) out.push_back(0x00);
  return out;
}

// What reached the renderer side: draws and vertices by either road, BP and XF loads.
struct Delivered {
  uint64_t draws = 0;
  uint64_t vertices = 0;
  uint64_t bpLoads = 0;
  uint64_t xfLoads = 0;
  bool operator==(const Delivered&) const = default;
};
Delivered g_delivered;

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

// Empty callees that count what arrives, for the strip stream; the per-vertex road counts its positions.
GxBridge::GxApi CountingGx() {
  GxBridge::GxApi api = QuietGx();
  api.applyBpReg = [](uint8_t, uint32_t) { ++g_delivered.bpLoads; };
  api.callDisplayList = [](const void*, uint32_t) { ++g_delivered.xfLoads; };
  api.submitRawDraw = [](uint8_t, GXVtxFmt, const uint8_t*, uint16_t count, uint32_t) {
    ++g_delivered.draws;
    g_delivered.vertices += count;
    return true;
  };
  api.begin = [](uint8_t, GXVtxFmt, uint16_t) { ++g_delivered.draws; };
  api.end = [] {};
  api.position3f32 = [](float, float, float) { ++g_delivered.vertices; };
  api.normal3s16 = [](int16_t, int16_t, int16_t) {};
  api.color4u8 = [](uint8_t, uint8_t, uint8_t, uint8_t) {};
  api.texCoord2f32 = [](float, float) {};
  return api;
}

// The strip stream's commands, as written.
Delivered StripStreamCommands() {
  Delivered expected;
  for (int g = 0; g < kStripGroups; ++g) {
    expected.draws += 1;
    expected.vertices += kStripVertices[g % 4];
    expected.bpLoads += std::size(kMaterialBpRegs);
    expected.xfLoads += 3;
  }
  return expected;
}

// Fails the benchmark unless every pass delivered each of the strip stream's commands once.
void CheckDelivered(benchmark::State& state) {
  const Delivered once = StripStreamCommands();
  const uint64_t passes = state.iterations();
  const Delivered expected{once.draws * passes, once.vertices * passes, once.bpLoads * passes, once.xfLoads * passes};
  if (!(g_delivered == expected) || !GxRecorder::Log().empty()) {
    state.SkipWithError("the decoder did not deliver the stream as written");
  }
  state.counters["draws"] = static_cast<double>(once.draws);
  state.counters["vertices"] = static_cast<double>(once.vertices);
}

void Reset() {
  g_hleGxState = {};
  GxBridge::ClearPipeStage();
  g_alphaCompareValid = true;
  g_tesseraFrameActive = true;
}

// The stream as word stores through `write`. The words are made beforehand, as the guest has each in a register.
template <void (*write)(uint32_t)>
void WordStores(benchmark::State& state, const std::vector<uint8_t>& stream, const GxBridge::GxApi& api) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i < stream.size(); i += 4) {
    words.push_back((uint32_t{stream[i]} << 24) | (uint32_t{stream[i + 1]} << 16) | (uint32_t{stream[i + 2]} << 8) |
                    stream[i + 3]);
  }
  GxBridge::ScopedGxApi scope(api);
  Reset();
  const bench::CopyRatio ratio;
  for (auto _ : state) {
    for (const uint32_t word : words) write(word);
    benchmark::DoNotOptimize(g_hleGxState.stagingLen);
  }
  ratio.Report(state, stream.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The entry translated code calls, which reaches the decoder through the gather pipe's sink as at run time.
void GuestWordStores(benchmark::State& state, const std::vector<uint8_t>& stream, const GxBridge::GxApi& api) {
  const GatherPipe::Sink previous = GatherPipe::ActiveSink();
  GatherPipe::InstallSink({&GxBridge::PipeWrite8, &GxBridge::PipeWrite16, &GxBridge::PipeWrite32,
                           &GxBridge::PipeWriteFloat, &GxBridge::PipeWriteBurst});
  WordStores<&GX_HLE_FIFO_Write32>(state, stream, api);
  GatherPipe::InstallSink(previous);
}

void Bursts(benchmark::State& state, const std::vector<uint8_t>& stream, const GxBridge::GxApi& api) {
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

// The decoder's own word entry.
void BM_GatherPipeWordStores(benchmark::State& state) {
  WordStores<&GxBridge::PipeWrite32>(state, FrameStream(), QuietGx());
}
BENCHMARK(BM_GatherPipeWordStores);

void BM_GatherPipeGuestWordStores(benchmark::State& state) { GuestWordStores(state, FrameStream(), QuietGx()); }
BENCHMARK(BM_GatherPipeGuestWordStores);

void BM_GatherPipeBursts(benchmark::State& state) { Bursts(state, FrameStream(), QuietGx()); }
BENCHMARK(BM_GatherPipeBursts);

void BM_GatherPipeStripWordStores(benchmark::State& state) {
  g_delivered = {};
  GxRecorder::Log().clear();
  GuestWordStores(state, StripStream(), CountingGx());
  CheckDelivered(state);
}
BENCHMARK(BM_GatherPipeStripWordStores);

void BM_GatherPipeStripBursts(benchmark::State& state) {
  g_delivered = {};
  GxRecorder::Log().clear();
  Bursts(state, StripStream(), CountingGx());
  CheckDelivered(state);
}
BENCHMARK(BM_GatherPipeStripBursts);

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
void CopyBytes(benchmark::State& state, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> copy(stream.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), stream.data(), stream.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_CopyPipeBytes(benchmark::State& state) { CopyBytes(state, FrameStream()); }
BENCHMARK(BM_CopyPipeBytes);

void BM_CopyStripBytes(benchmark::State& state) { CopyBytes(state, StripStream()); }
BENCHMARK(BM_CopyStripBytes);
}  // namespace
