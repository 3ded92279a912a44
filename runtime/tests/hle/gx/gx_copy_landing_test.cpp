// When the bytes of small texture copies reach guest RAM, on a running renderer in a child process, through the
// bridge's GX calls: by the game's draw-done and draw-sync token, never over what a disc read, DCZeroRange or the
// CPU wrote after the copy, and in order when one destination is copied again before its read-back is answered.
#include <gtest/gtest.h>

#include <webgpu/webgpu.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "hle/dvd/dvd_guest_transfer.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_tex_obj_meta.h"
#include "hle/os/cache_operations.h"
#include "hle/vi/renderer_frame.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "support/death_test_style.h"
#include "support/live_gx_renderer.h"
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/frame/frame.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gx/gx_copy.h"

namespace {
constexpr uint32_t kCopyBytes = 32;  // 8 x 4 texels of R8: one tile
constexpr uint32_t kFormatR8 = 0x28;
constexpr uint32_t kToUncached = 0x40000000;  // 0x80... to its uncached mirror 0xC...

void OpenFrame() {
  tessera_begin_frame();
  g_tesseraFrameActive = true;
}

// Ends the frame; the frame worker seals it, reads its copies back and opens the next.
void NextFrame() {
  tessera_end_frame();
  g_tesseraFrameActive = false;
  OpenFrame();
  tessera_wait_for_frame_worker();
}

// The EFB's copied corner becomes `red`: a copy to nowhere that clears it.
void ClearEfb(uint8_t red) {
  GXSetCopyClear(GXColor{red, 0, 0, 0xFF}, 0xFFFFFF);
  GX__SetTexCopySrc_80035bc0(0, 0, 8, 4);
  GX__SetTexCopyDst_80035c30(8, 4, kFormatR8, 0);
  GX__CopyTex_800364f0(0, 1);
}

// A copy of an EFB corner cleared to `red` into `destination`: 32 bytes of `red`.
void CopyOf(uint8_t red, uint32_t destination) {
  ClearEfb(red);
  GX__CopyTex_800364f0(destination, 0);
}

std::vector<uint8_t> Read(uint32_t guestAddr) {
  std::vector<uint8_t> bytes(kCopyBytes);
  for (uint32_t i = 0; i < kCopyBytes; ++i) bytes[i] = Memory::Read8(guestAddr + i);
  return bytes;
}

std::vector<uint8_t> Halves(uint8_t first, uint8_t second) {
  std::vector<uint8_t> bytes(kCopyBytes, second);
  std::fill(bytes.begin(), bytes.begin() + kCopyBytes / 2, first);
  return bytes;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

// Read-backs answered are held while the allowance is spent; each landing let through spends one.
std::atomic<int> g_allowance{0};
std::atomic<int> g_held{0};
bool Hold(const void*) {
  if (g_allowance > 0) {
    --g_allowance;
    return false;
  }
  ++g_held;
  return true;
}

void Release(int landings) {
  g_allowance = landings;
  tessera::gfx::efb_ram::land_held_readbacks();
}

// Delivers WebGPU's answers until `count` have been held at once; false after a minute.
bool WaitUntilHeld(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (g_held < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wgpuInstanceProcessEvents(tessera::webgpu::g_instance);
  }
  return true;
}

// A copy of `red` into `destination` in this frame, whose read-back is answered and held after the frame ends;
// `held` counts the holds so far. False when no answer came.
bool CopyHeldInFlight(uint8_t red, uint32_t destination, int held) {
  CopyOf(red, destination);
  NextFrame();
  return WaitUntilHeld(held);
}

// The held read-backs land when the writer, its stores made, sends its notice.
void LandHeldThenMark(uint32_t guestAddr, uint32_t length) {
  Release(1);
  MarkGxObjectsDirtyForDmaWrite(guestAddr, length);
}

// The held read-backs land when DCFlushRange has the copies owed to its range written.
void LandHeldThenLandOwed(uint32_t guestAddr, uint32_t length) {
  Release(1);
  LandEfbCopiesForRange(guestAddr, length);
}

// Runs `body` in a child process of its own (the renderer and its window stay out of the other tests) and ends
// it with exit code 0 and "landed as expected", or 1 and what differed.
[[noreturn]] void InChild(std::string (*body)()) {
  test_support::StartLiveGxRenderer();
  const std::string failure = body();
  std::fputs(failure.empty() ? "landed as expected\n" : (failure + "\n").c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(failure.empty() ? 0 : 1);
}

std::string Expect(const char* what, const std::vector<uint8_t>& found, const std::vector<uint8_t>& wanted) {
  if (found == wanted) return {};
  return std::string(what) + ": " + Hex(found) + ", wanted " + Hex(wanted);
}

void ExpectInChild(std::string (*body)()) {
  if (!tessera::testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(InChild(body), testing::ExitedWithCode(0), "landed as expected");
}

TEST(GxCopyLandingTest, ASmallCopyIsInGuestRamAtDrawDoneAndAtTheDrawSyncToken) {
  ExpectInChild([] {
    constexpr uint32_t kDrawDone = 0x80300000, kDrawSync = 0x80300100;
    OpenFrame();
    CopyOf(0x40, kDrawDone);
    GX__DrawDone_800350e0();
    std::string failure = Expect("after GXDrawDone", Read(kDrawDone + kToUncached), Halves(0x40, 0x40));
    CopyOf(0x60, kDrawSync);
    GX__SetDrawSync_80035020(1);
    failure += Expect(" after the draw-sync token", Read(kDrawSync + kToUncached), Halves(0x60, 0x60));
    return failure;
  });
}

// The read-back is held until the writer has made its stores and sends its notice. The disc brings bytes equal
// to the pre-fill in its first half; DCZeroRange zeroes bytes that were zero when the copy was made.
TEST(GxCopyLandingTest, AReadBackAnsweredWhileADiscReadOrDCZeroRangeWritesItsDestinationLandsNowhere) {
  ExpectInChild([] {
    constexpr uint32_t kDestination = 0x80300200;
    tessera::gfx::efb_ram::hold_readbacks(&Hold);
    GxGuestWrite::InstallNoticeListener(&LandHeldThenMark);
    OpenFrame();
    if (!CopyHeldInFlight(0x40, kDestination, 1)) return std::string("the first read-back was never answered");
    const std::vector<uint8_t> disc = Halves(0xFF, 0x5A);
    CopyToGuestAsDma(kDestination, disc, kCopyBytes);
    std::string failure = Expect("after the disc read", Read(kDestination + kToUncached), disc);

    for (uint32_t i = 0; i < kCopyBytes / 2; ++i) Memory::Write8(kDestination + i, 0);
    if (!CopyHeldInFlight(0x60, kDestination, 2)) return failure + " the second read-back was never answered";
    CpuContext ctx{};
    ctx.r[3] = kDestination;
    ctx.r[4] = kCopyBytes;
    DCZeroRange_HLE_800461a0(&ctx);
    return failure + Expect(" after DCZeroRange", Read(kDestination + kToUncached), Halves(0, 0));
  });
}

// The CPU rewrites half of a destination whose read-back is still on its way, then flushes it: its bytes stay,
// the copy lands in the other half.
TEST(GxCopyLandingTest, CpuStoresBeforeADCFlushRangeOverADestinationWhoseReadBackIsInFlightWin) {
  ExpectInChild([] {
    constexpr uint32_t kDestination = 0x80300300;
    tessera::gfx::efb_ram::hold_readbacks(&Hold);
    GxGuestWrite::InstallCacheSyncListener(&LandHeldThenLandOwed);
    OpenFrame();
    if (!CopyHeldInFlight(0x40, kDestination, 1)) return std::string("the read-back was never answered");
    for (uint32_t i = 0; i < kCopyBytes / 2; ++i) Memory::Write8(kDestination + i, 0x5A);
    DCFlushRange_800460e0(kDestination, kCopyBytes);
    return Expect("after DCFlushRange", Read(kDestination + kToUncached), Halves(0x5A, 0x40));
  });
}

// Frame two copies the destination again while frame one's read-back is unanswered: both land, the older first.
TEST(GxCopyLandingTest, ADestinationCopiedInTwoFramesInARowReceivesBothCopiesInOrder) {
  ExpectInChild([] {
    constexpr uint32_t kDestination = 0x80300400;
    tessera::gfx::efb_ram::hold_readbacks(&Hold);
    OpenFrame();
    CopyOf(0x40, kDestination);
    NextFrame();
    CopyOf(0x60, kDestination);
    NextFrame();
    // Held at the head of the queue, the first is asked again when the second is answered.
    if (!WaitUntilHeld(2)) return std::string("the second read-back was never answered");
    Release(1);
    std::string failure = Expect("after the first landing", Read(kDestination + kToUncached), Halves(0x40, 0x40));
    Release(1);
    return failure + Expect(" after the second landing", Read(kDestination + kToUncached), Halves(0x60, 0x60));
  });
}
}  // namespace
