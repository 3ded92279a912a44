// When the bytes of small texture copies reach guest RAM, on a running renderer in a child process, through the
// bridge's GX calls: by the game's draw-done and draw-sync token, never over what a disc read, DCZeroRange or the
// CPU wrote after the copy, and as if in copy order when copies overlap, whatever order the device answers in and
// whichever call lands them.
#include <gtest/gtest.h>

#include <webgpu/webgpu.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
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

std::vector<uint8_t> Read(uint32_t guestAddr, uint32_t byteCount = kCopyBytes) {
  std::vector<uint8_t> bytes(byteCount);
  for (uint32_t i = 0; i < byteCount; ++i) bytes[i] = Memory::Read8(guestAddr + i);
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
bool Hold(const void*, uint64_t) {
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

// Delivers WebGPU's answers until `done`; false after a minute.
bool DeliverAnswersUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wgpuInstanceProcessEvents(tessera::webgpu::g_instance);
  }
  return true;
}

// Delivers WebGPU's answers until `count` have been held at once.
bool WaitUntilHeld(int count) {
  return DeliverAnswersUntil([count] { return g_held >= count; });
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

std::string Expect(const std::string& what, const std::vector<uint8_t>& found, const std::vector<uint8_t>& wanted) {
  if (found == wanted) return {};
  return what + ": " + Hex(found) + ", wanted " + Hex(wanted);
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

namespace {
// Sequences of the guest thread's copies (32 bytes each) and stores at offsets into one region of guest RAM.
constexpr uint32_t kRegion = 0x80310000;
constexpr uint32_t kRegionBytes = 64;
constexpr uint8_t kFill = 0x11;

struct Step {
  enum Kind : uint8_t { kCopy, kStore, kNextFrame } kind;
  uint8_t value;
  uint32_t offset;
  uint32_t length;
};
constexpr Step Copy(uint8_t red, uint32_t offset) { return {Step::kCopy, red, offset, kCopyBytes}; }
constexpr Step Store(uint8_t value, uint32_t offset, uint32_t length) {
  return {Step::kStore, value, offset, length};
}
constexpr Step kNextFrame{Step::kNextFrame, 0, 0, 0};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> sequences{
      {"a copy, then CPU stores over its first half", {Copy(0x40, 0), Store(0x5A, 0, 16)}},
      {"two copies, the later 16 bytes further on", {Copy(0x40, 0), Copy(0x60, 16)}},
      {"two copies, the later 16 bytes before", {Copy(0x40, 16), Copy(0x60, 0)}},
      {"three copies over one range", {Copy(0x20, 0), Copy(0x40, 8), Copy(0x60, 16)}},
      {"CPU stores between two copies and after them",
       {Copy(0x40, 0), Store(0x5A, 8, 16), Copy(0x60, 16), Store(0x33, 40, 4)}},
      {"three copies over one range in two frames", {Copy(0x40, 0), kNextFrame, Copy(0x60, 16), Copy(0x20, 0)}},
  };
  return sequences;
}

// What the region holds when every step writes at once, in program order.
std::vector<uint8_t> Immediate(const Sequence& sequence) {
  std::vector<uint8_t> region(kRegionBytes, kFill);
  for (const Step& step : sequence.steps) {
    if (step.kind != Step::kNextFrame) std::fill_n(region.begin() + step.offset, step.length, step.value);
  }
  return region;
}

size_t CopiesOf(const Sequence& sequence) {
  return std::count_if(sequence.steps.begin(), sequence.steps.end(),
                       [](const Step& step) { return step.kind == Step::kCopy; });
}

// Fills the region with the CPU, then runs the steps; the copies are owed afterwards.
void Perform(const Sequence& sequence) {
  for (uint32_t i = 0; i < kRegionBytes; ++i) Memory::Write8(kRegion + i, kFill);
  for (const Step& step : sequence.steps) {
    switch (step.kind) {
      case Step::kCopy: CopyOf(step.value, kRegion + step.offset); break;
      case Step::kStore:
        for (uint32_t i = 0; i < step.length; ++i) Memory::Write8(kRegion + step.offset + i, step.value);
        break;
      case Step::kNextFrame: NextFrame(); break;
    }
  }
}

std::vector<uint8_t> Region() { return Read(kRegion + kToUncached, kRegionBytes); }

struct OnDemandLanding {
  const char* name;
  void (*land)();
};
constexpr OnDemandLanding kOnDemandLandings[] = {
    {"GXDrawDone", [] { GX__DrawDone_800350e0(); }},
    {"the draw-sync token", [] { GX__SetDrawSync_80035020(1); }},
    {"DCFlushRange", [] { DCFlushRange_800460e0(kRegion, kRegionBytes); }},
    {"DCFlushRangeNoSync", [] { DCFlushRangeNoSync_80046140(kRegion, kRegionBytes); }},
    {"DCStoreRange", [] { DCStoreRange_80046110(kRegion, kRegionBytes); }},
    {"DCStoreRangeNoSync", [] { DCStoreRangeNoSync_80046170(kRegion, kRegionBytes); }},
    {"DCInvalidateRange", [] { DCInvalidateRange_800460b0(kRegion, kRegionBytes); }},
};

// The device's answers, each named by its copy's sequence, held until the test lets them go.
struct HeldAnswers {
  std::mutex mutex;
  std::set<uint64_t> held;
  std::set<uint64_t> released;
};
HeldAnswers g_answers;

bool HoldUntilReleased(const void*, uint64_t sequence) {
  std::lock_guard lock(g_answers.mutex);
  if (g_answers.released.contains(sequence)) return false;
  g_answers.held.insert(sequence);
  return true;
}

// The held answers in copy order, once `count` are held; empty when they never came.
std::vector<uint64_t> AnswersHeld(size_t count) {
  std::vector<uint64_t> held;
  DeliverAnswersUntil([&] {
    std::lock_guard lock(g_answers.mutex);
    held.assign(g_answers.held.begin(), g_answers.held.end());
    return held.size() >= count;
  });
  return held.size() >= count ? held : std::vector<uint64_t>{};
}

void ReleaseAnswer(uint64_t sequence) {
  {
    std::lock_guard lock(g_answers.mutex);
    g_answers.released.insert(sequence);
  }
  tessera::gfx::efb_ram::land_held_readbacks();
}

std::string OrderText(const std::vector<size_t>& order) {
  std::string text;
  for (const size_t copy : order) text += (text.empty() ? "" : ",") + std::to_string(copy + 1);
  return text;
}
}  // namespace

// Each call that lands this frame's copies at once writes them where the CPU has not stored since, the newer copy
// over the older where they overlap, whatever the order of their destinations.
TEST(GxCopyLandingTest, CopiesLandedOnDemandKeepTheCpuStoresMadeSinceAndOverlapInCopyOrder) {
  ExpectInChild([] {
    OpenFrame();
    std::string failure;
    for (const OnDemandLanding& landing : kOnDemandLandings) {
      for (const Sequence& sequence : Sequences()) {
        Perform(sequence);
        landing.land();
        failure += Expect(std::string(" ") + sequence.name + ", landed by " + landing.name, Region(),
                          Immediate(sequence));
      }
    }
    return failure;
  });
}

// The copies are read back with their frames, the answers held, then let go in every order.
TEST(GxCopyLandingTest, CopiesReadBackLandAsIfInCopyOrderWhateverOrderTheDeviceAnswersIn) {
  ExpectInChild([] {
    tessera::gfx::efb_ram::hold_readbacks(&HoldUntilReleased);
    OpenFrame();
    std::string failure;
    for (const Sequence& sequence : Sequences()) {
      std::vector<size_t> order(CopiesOf(sequence));
      std::iota(order.begin(), order.end(), size_t{0});
      do {
        {
          std::lock_guard lock(g_answers.mutex);
          g_answers.held.clear();
          g_answers.released.clear();
        }
        Perform(sequence);
        NextFrame();
        const std::vector<uint64_t> held = AnswersHeld(order.size());
        if (held.empty()) return failure + " " + sequence.name + ": the read-backs were never answered";
        for (const size_t copy : order) ReleaseAnswer(held[copy]);
        failure += Expect(std::string(" ") + sequence.name + ", answered in the order " + OrderText(order), Region(),
                          Immediate(sequence));
      } while (std::next_permutation(order.begin(), order.end()));
    }
    return failure;
  });
}
