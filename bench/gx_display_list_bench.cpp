// A display list played through the bridge: replayed from the scan cache (hash check, array binding, one hand-off)
// against interpreting it vertex by vertex, and the bare copy of its bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "copy_ratio.h"
#include "hle/gx/gx_display_list_cache.h"
#include "hle/gx/gx_display_list_call.h"
#include "hle/gx/gx_display_list_interpret.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/hle_gx_state.h"
#include "hle/vi/renderer_frame.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/gx_api_recorder.h"

namespace {
constexpr uint32_t kList = 0x80300000;
constexpr uint32_t kPositions = 0x80310000;
// The vertex count must fit the single low count byte in ListBytes: 64 * 3 = 192 does, while 86
// triangles would give 258 and fail to compile as a narrowing conversion.
constexpr uint32_t kTriangles = 64;

// Indexed positions (XYZ F32) and direct RGBA8 colours: 64 triangles of 3 vertices.
std::vector<uint8_t> ListBytes() {
  // Opcode, then a big-endian 16-bit vertex count. With 5 bytes per vertex the list is 3 + 192 * 5
  // = 963 bytes.
  std::vector<uint8_t> out{0x90, 0x00, kTriangles * 3};
  for (uint32_t v = 0; v < kTriangles * 3; ++v) {
    // The modulus matches the 200 positions Setup writes; with 192 vertices the indices run from 0
    // to 191 and do not wrap.
    out.push_back(static_cast<uint8_t>(v % 200));
    out.insert(out.end(), {0xFF, 0x80, static_cast<uint8_t>(v), 0xFF});
  }
  return out;
}

// Starts from the recording table and replaces the calls listed here with empty ones, so they add
// no recording cost. Entries not listed stay the recorder's.
GxBridge::GxApi QuietGx() {
  GxBridge::GxApi api = GxRecorder::kRecordingGx;
  api.callDisplayList = [](const void*, uint32_t) {};
  api.setVtxDesc = [](GXAttr, GXAttrType) {};
  api.setSourceVtxDesc = [](GXAttr, GXAttrType) {};
  api.setVtxAttrFmt = [](GXVtxFmt, GXAttr, GXCompCnt, GXCompType, uint8_t) {};
  api.setArray = [](GXAttr, const void*, uint32_t, uint8_t, bool) {};
  api.submitRawDraw = [](uint8_t, GXVtxFmt, const uint8_t*, uint16_t, uint32_t) { return true; };
  api.begin = [](uint8_t, GXVtxFmt, uint16_t) {};
  api.end = [] {};
  api.position3f32 = [](float, float, float) {};
  api.color4u8 = [](uint8_t, uint8_t, uint8_t, uint8_t) {};
  return api;
}

// Puts the list and its positions into guest memory and returns the list's size in bytes.
// Memory::Init has to come before the writes.
uint32_t Setup() {
  Memory::Init(Memory::Config::WiiDefaults());
  g_hleGxState = {};
  g_tesseraFrameActive = true;
  // The library may run a benchmark function several times; clearing the cache and its counters
  // makes each run start with no cached list and a miss count of zero.
  GxBridge::DlScanCache::Clear();
  GxBridge::DlScanCache::Stats() = {};
  // Attribute 9 is the position, read through an 8-bit index, and 11 is colour 0, stored directly.
  // These must agree with the 5-byte vertices of ListBytes.
  g_hleGxState.vtxDesc[9] = 2;
  g_hleGxState.vtxDesc[11] = 1;
  g_hleGxState.vtxAttrFmt[0][9] = {1, 4, 0};
  g_hleGxState.vtxAttrFmt[0][11] = {1, 5, 0};
  g_hleGxState.vtxStateKeyDirty = true;
  // The stride of 12 is three 4-byte floats, so index 191 starts 2292 bytes into the array.
  g_hleGxState.arrays[9] = {kPositions, 12};
  for (uint32_t i = 0; i < 200 * 3; ++i) Memory::Write32(kPositions + 4 * i, 0x3F000000 + i);
  const std::vector<uint8_t> list = ListBytes();
  for (size_t i = 0; i < list.size(); ++i) Memory::Write8(kList + static_cast<uint32_t>(i), list[i]);
  return static_cast<uint32_t>(list.size());
}

void BM_DisplayListReplayedFromCache(benchmark::State& state) {
  const GxBridge::GxApi api = QuietGx();
  GxBridge::ScopedGxApi scope(api);
  const uint32_t size = Setup();
  const bench::CopyRatio ratio;
  for (auto _ : state) GX__CallDisplayList_80039910(kList, size);
  ratio.Report(state, size);
  // One miss is expected, from the first call, which finds the cache empty and is itself timed. A
  // second would mean that a later pass was not a replay.
  if (GxBridge::DlScanCache::Stats().misses > 1) state.SkipWithError("the list was not replayed from the cache");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DisplayListReplayedFromCache);

void BM_DisplayListInterpreted(benchmark::State& state) {
  const GxBridge::GxApi api = QuietGx();
  GxBridge::ScopedGxApi scope(api);
  const uint32_t size = Setup();
  // Looked up once before the timing, so the loop measures interpretation without the address
  // lookup. The call below goes straight to the interpreter instead of through
  // GX__CallDisplayList_80039910.
  const uint8_t* list = Memory::GetPointer(kList, size);
  const bench::CopyRatio ratio;
  for (auto _ : state) GxBridge::InterpretDisplayList(list, size);
  ratio.Report(state, size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DisplayListInterpreted);

// The bare host operation: one copy of the list's bytes.
void BM_CopyDisplayListBytes(benchmark::State& state) {
  const std::vector<uint8_t> list = ListBytes();
  std::vector<uint8_t> copy(list.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), list.data(), list.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_CopyDisplayListBytes);
}  // namespace
