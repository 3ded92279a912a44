// The latency of a CPU-visible EFB copy, from its scheduling in a frame until its bytes are in host memory, in
// frames and milliseconds, against the bare read-back of the same texture (copy, submit, map, wait).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "bench_renderer.h"
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/gpu/gpu.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kCopies = 50;

// Atomic, so the count holds whichever thread runs the write hook while the benchmark polls it.
std::atomic<int> g_landed{0};
// An 8 x 4 copy in I8 takes one 32-byte tile, which fits in these 64 bytes.
alignas(64) uint8_t g_ram[64];

void CountWrite(uintptr_t, uint64_t) { g_landed.fetch_add(1); }

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::shared_ptr<tessera::gfx::TextureRef> CopyTexture() {
  auto texture = tessera::gfx::new_render_texture(8, 4, tessera::gfx::kGpuFormatData, "bench copy");
  // Four bytes for each of the 32 texels, 128 in all.
  const std::vector<uint8_t> bytes(8 * 4 * 4, 0x5A);
  tessera::gfx::write_texture(*texture, {bytes.data(), bytes.size()});
  return texture;
}

// The bare operation: one texture-to-buffer copy, submitted, mapped and waited for.
double BareReadbackMillis(const tessera::gfx::TextureRef& texture) {
  using namespace tessera::webgpu;
  // Started before the buffer is created, so its allocation is part of the bare cost.
  const auto start = Clock::now();
  WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
  // WebGPU wants the rows of a texture-to-buffer copy at multiples of 256 bytes. A row here has 8
  // texels of 4 bytes, 32 bytes padded to 256, and four rows make 1,024.
  descriptor.size = 256 * 4;
  descriptor.usage = WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead;
  WGPUBuffer buffer = wgpuDeviceCreateBuffer(g_device, &descriptor);
  WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(g_device, nullptr);
  WGPUTexelCopyTextureInfo from = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  from.texture = texture.texture;
  WGPUTexelCopyBufferInfo to = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
  to.buffer = buffer;
  to.layout.bytesPerRow = 256;
  to.layout.rowsPerImage = 4;
  const WGPUExtent3D extent{8, 4, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder, &from, &to, &extent);
  WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
  wgpuQueueSubmit(g_queue, 1, &commands);
  WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
  // In this mode the callback runs only inside wgpuInstanceWaitAny. It is empty because the end of
  // the wait is all that is needed.
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPUMapAsyncStatus, WGPUStringView, void*, void*) {};
  WGPUFutureWaitInfo wait{wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, descriptor.size, callback), 0};
  // The timeout is in nanoseconds: five seconds, the same limit as the polling loop of the latency
  // benchmark.
  wgpuInstanceWaitAny(g_instance, 1, &wait, 5'000'000'000);
  // Taken before the unmap and the releases, so cleaning up is not timed.
  const double millis = Millis(Clock::now() - start);
  wgpuBufferUnmap(buffer);
  wgpuBufferRelease(buffer);
  wgpuCommandBufferRelease(commands);
  wgpuCommandEncoderRelease(encoder);
  return millis;
}

void BM_EfbRamCopyLatency(benchmark::State& state) {
  BenchRenderer renderer(state, "tessera_efb_ram_bench");
  if (!renderer.started()) return;
  tessera::gx::register_host_range(g_ram, sizeof(g_ram));
  tessera_set_guest_write_hooks(nullptr, CountWrite);
  // Declared after the renderer, so this reference is dropped before the renderer shuts down.
  const auto texture = CopyTexture();
  double millis = 0, bare = 0;
  int frames = 0, worstFrames = 0, copies = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCopies; ++i) {
      tessera_begin_frame();
      // Read before scheduling, because the first copy's pre-fill is counted at once. That copy
      // goes from 0 to a target of 2, the second from 2 to 3.
      const int before = g_landed.load();
      const auto start = Clock::now();
      {
        // The inner block releases the GPU mutex before the frame is ended.
        std::lock_guard gpu(tessera::renderer_gpu_mutex());
        tessera::gfx::efb_ram::schedule(g_ram, 8, 4, tessera::gfx::GX_TF_I8, texture);
      }
      // The first copy's pre-fill is announced at once; every copy's data lands with one more write.
      const int target = before + (i == 0 && copies == 0 ? 2 : 1);
      tessera_end_frame();
      // The frame that scheduled the copy counts, so a copy that lands without a further frame
      // scores 1.
      int waited = 1;
      while (g_landed.load() < target && Millis(Clock::now() - start) < 5000) {
        // Events are processed and the count checked again before another frame starts, so a copy
        // that has just landed is not charged an extra one. The empty frames keep the renderer
        // moving until the data arrives.
        wgpuInstanceProcessEvents(tessera::webgpu::g_instance);
        if (g_landed.load() >= target) break;
        tessera_begin_frame();
        tessera_end_frame();
        ++waited;
      }
      millis += Millis(Clock::now() - start);
      frames += waited;
      worstFrames = std::max(worstFrames, waited);
      // Run once after each wait on the same texture, so both sums cover the same number of copies
      // under similar machine load.
      bare += BareReadbackMillis(*texture);
      ++copies;
    }
  }
  // The hook is removed while the renderer still runs; its destructor shuts it down when the
  // function returns.
  tessera_set_guest_write_hooks(nullptr, nullptr);
  state.counters["frames_mean"] = static_cast<double>(frames) / copies;
  state.counters["frames_worst"] = worstFrames;
  state.counters["latency_ms"] = millis / copies;
  state.counters["bare_readback_ms"] = bare / copies;
  state.counters["ratio_to_bare"] = bare > 0 ? millis / bare : 0;
}
// One iteration already makes 50 copies, so the time the library reports covers them all, bare
// read-backs included; the counters hold the values per copy.
BENCHMARK(BM_EfbRamCopyLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
