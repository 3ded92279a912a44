// A guest DMA into a texture-copy destination whose read-back is still on its way, on a running renderer in a
// child process: the DMA's bytes stay, the late read-back lands nowhere.
#include <gtest/gtest.h>

#include <webgpu/webgpu.h>

#include <cstdio>
#include <cstdlib>

#include "../../../../tessera/tests/renderer_session.h"
#include "cpu/cpu_context.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "hle/os/cache_operations.h"
#include "hle/vi/renderer_frame.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "support/death_test_style.h"
#include "support/live_gx_renderer.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/gpu/gpu.h"

namespace {
constexpr uint32_t kFirstDestination = 0x80300000;
constexpr uint32_t kDmaSource = 0x80310000;
constexpr uint32_t kCopyBytes = 32;  // 8 x 4 texels of I8: one tile
constexpr uint8_t kDmaByte = 0x5A;
constexpr uint8_t kPrefill = 0xFF;

// Waits until the GPU has done everything submitted so far and its answers have been delivered.
void WaitForSubmittedWork() {
  WGPUQueueWorkDoneCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPUQueueWorkDoneStatus, WGPUStringView, void*, void*) {};
  WGPUFutureWaitInfo wait{wgpuQueueOnSubmittedWorkDone(tessera::webgpu::g_queue, callback), 0};
  wgpuInstanceWaitAny(tessera::webgpu::g_instance, 1, &wait, 5'000'000'000);
  wgpuInstanceProcessEvents(tessera::webgpu::g_instance);
}

bool Holds(uint32_t guestAddr, uint8_t byte) {
  for (uint32_t i = 0; i < kCopyBytes; ++i) {
    if (Memory::Read8(guestAddr + i) != byte) return false;
  }
  return true;
}

// The frame's small copy of the EFB's top left corner into `destination`, read back after the frame.
void FrameWithCopy(uint32_t destination) {
  tessera_begin_frame();
  g_tesseraFrameActive = true;
  GX__SetTexCopySrc_80035bc0(0, 0, 8, 4);
  GX__SetTexCopyDst_80035c30(8, 4, 1, 0);  // I8
  GX__CopyTex_800364f0(destination, 0);
  tessera_end_frame();
  g_tesseraFrameActive = false;
}

// What locked-cache DMA writes into guest memory, with its write notice.
void GuestDma(uint32_t destination) {
  for (uint32_t i = 0; i < kCopyBytes; ++i) Memory::Write8(kDmaSource + i, kDmaByte);
  CpuContext ctx{};
  ctx.r[3] = destination;
  ctx.r[4] = kDmaSource;
  ctx.r[5] = kCopyBytes;
  LCStoreData_HLE_800463e0(&ctx);
}

// Runs in a child process of its own (the renderer and its window stay out of the other tests) and ends it with
// the outcome on standard error.
[[noreturn]] void RaceADmaAgainstAReadBack() {
  test_support::StartLiveGxRenderer();
  // A read-back that lands before the DMA cannot race it; each try takes a new destination.
  for (uint32_t attempt = 0; attempt < 16; ++attempt) {
    const uint32_t destination = kFirstDestination + 0x100 * attempt;
    FrameWithCopy(destination);
    if (!Holds(destination, kPrefill)) continue;
    GuestDma(destination);
    // The frame worker seals, reads back and submits; then every answer of the GPU is delivered.
    tessera_begin_frame();
    tessera_wait_for_frame_worker();
    WaitForSubmittedWork();
    const bool kept = Holds(destination, kDmaByte);
    std::fputs(kept ? "the DMA's bytes stayed\n" : "the late read-back overwrote the DMA's bytes\n", stderr);
    std::fflush(stderr);
    std::_Exit(kept ? 0 : 1);
  }
  std::fputs("every read-back landed before the DMA\n", stderr);
  std::_Exit(3);
}

TEST(GxCopyReadBackRaceTest, AGuestDmaIntoADestinationWhoseReadBackIsInFlightKeepsTheDmaData) {
  if (!tessera::testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(RaceADmaAgainstAReadBack(), testing::ExitedWithCode(0), "the DMA's bytes stayed");
}
}  // namespace
