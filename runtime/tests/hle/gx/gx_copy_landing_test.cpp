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
#include <ostream>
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
constexpr uint32_t kFormatRgba8 = 0x6;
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

// A copy's size in texels and its format.
struct Shape {
  uint32_t width, height, format;
};
constexpr Shape kR8Tile{8, 4, kFormatR8};
constexpr Shape kR8TwoTiles{16, 4, kFormatR8};   // 64 bytes, two tiles across
constexpr Shape kR8FourTiles{16, 8, kFormatR8};  // 128 bytes, two tiles across and two down
constexpr Shape kRgba8Tile{4, 4, kFormatRgba8};  // 64 bytes

// The EFB's copied corner becomes `red`: a copy to nowhere that clears it.
void ClearEfb(uint8_t red, const Shape& shape) {
  GXSetCopyClear(GXColor{red, 0, 0, 0xFF}, 0xFFFFFF);
  GX__SetTexCopySrc_80035bc0(0, 0, shape.width, shape.height);
  GX__SetTexCopyDst_80035c30(shape.width, shape.height, shape.format, 0);
  GX__CopyTex_800364f0(0, 1);
}

// A copy of an EFB corner cleared to `red` into `destination`: of R8, bytes of `red` (32 for one tile).
void CopyOf(uint8_t red, uint32_t destination, const Shape& shape = kR8Tile) {
  ClearEfb(red, shape);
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
[[noreturn]] void InChild(const std::function<std::string()>& body) {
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

void ExpectInChild(const std::function<std::string()>& body) {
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

// A disc read over only the tail that a shorter copy to the same address left of a longer one: the longer copy
// lands first and the disc's bytes stay over it, also where they equal what the copy found there (the second run,
// on the destination the first left without a pre-fill).
TEST(GxCopyLandingTest, ADiscReadOverTheTailALaterShorterCopyLeftOfALongerOneKeepsItsBytes) {
  ExpectInChild([] {
    constexpr uint32_t kDestination = 0x80300500, kDiscAt = 40;
    const std::vector<uint8_t> disc(8, 0x11);
    std::vector<uint8_t> wanted(64, 0x40);
    std::fill_n(wanted.begin(), kCopyBytes, 0x60);
    std::copy(disc.begin(), disc.end(), wanted.begin() + kDiscAt);
    OpenFrame();
    std::string failure;
    for (int run = 0; run < 2; ++run) {
      for (uint32_t i = 0; i < wanted.size(); ++i) Memory::Write8(kDestination + i, 0x11);
      CopyOf(0x40, kDestination, kR8TwoTiles);
      CopyOf(0x60, kDestination);
      CopyToGuestAsDma(kDestination + kDiscAt, disc, disc.size());
      GX__DrawDone_800350e0();
      failure += Expect(" run " + std::to_string(run + 1), Read(kDestination + kToUncached, wanted.size()), wanted);
    }
    return failure;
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
// Sequences of the guest thread's copies and stores at offsets into a region of guest RAM.
constexpr uint32_t kRegionBytes = 128;
constexpr uint8_t kFill = 0x11;

uint32_t LengthOf(const Shape& shape) { return shape.width * shape.height * (shape.format == kFormatR8 ? 1 : 4); }

// The bytes of a copy of the EFB cleared to (red, 0, 0, opaque). An RGBA8 tile holds its 16 texels' alpha and red
// pairs, then their green and blue pairs.
std::vector<uint8_t> CopyBytes(uint8_t red, const Shape& shape) {
  if (shape.format == kFormatR8) return std::vector<uint8_t>(LengthOf(shape), red);
  std::vector<uint8_t> bytes;
  for (uint32_t tile = 0; tile < LengthOf(shape) / 64; ++tile) {
    for (int texel = 0; texel < 16; ++texel) bytes.insert(bytes.end(), {0xFF, red});
    bytes.insert(bytes.end(), 32, 0);
  }
  return bytes;
}

struct Step {
  enum Kind : uint8_t { kCopy, kStore, kNextFrame } kind;
  uint8_t value;
  uint32_t offset;
  uint32_t length;  // of a store
  Shape shape;      // of a copy
};
constexpr Step Copy(uint8_t red, uint32_t offset, Shape shape = kR8Tile) {
  return {Step::kCopy, red, offset, 0, shape};
}
constexpr Step Store(uint8_t value, uint32_t offset, uint32_t length) {
  return {Step::kStore, value, offset, length, {}};
}
constexpr Step kNextFrame{Step::kNextFrame, 0, 0, 0, {}};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
  uint32_t region;  // the first of its own regions
};

const std::vector<Sequence> kSequences{
    {"CopyThenCpuStoresOverItsFirstHalf", {Copy(0x40, 0), Store(0x5A, 0, 16)}, 0x80310000},
    {"TheLaterCopy16BytesFurtherOn", {Copy(0x40, 0), Copy(0x60, 16)}, 0x80311000},
    {"TheLaterCopy16BytesBefore", {Copy(0x40, 16), Copy(0x60, 0)}, 0x80312000},
    {"ThreeCopiesOverOneRange", {Copy(0x20, 0), Copy(0x40, 8), Copy(0x60, 16)}, 0x80313000},
    {"CpuStoresBetweenTwoCopiesAndAfterThem", {Copy(0x40, 0), Store(0x5A, 8, 16), Copy(0x60, 16), Store(0x33, 40, 4)},
     0x80314000},
    {"ThreeCopiesOverOneRangeInTwoFrames", {Copy(0x40, 0), kNextFrame, Copy(0x60, 16), Copy(0x20, 0)}, 0x80315000},
    {"TheLaterCopyToTheSameAddressShorter", {Copy(0x40, 0, kR8TwoTiles), Copy(0x60, 0)}, 0x80316000},
    {"TheLaterCopyToTheSameAddressLonger", {Copy(0x40, 0), Copy(0x60, 0, kR8TwoTiles)}, 0x80317000},
    {"TheLaterCopyToTheSameAddressShorterInAnotherFormat",
     {Copy(0x40, 0, kR8FourTiles), Copy(0x60, 0, kRgba8Tile)},
     0x80318000},
    {"TheLaterCopyToTheSameAddressLongerInAnotherFormat",
     {Copy(0x40, 0, kRgba8Tile), Copy(0x60, 0, kR8FourTiles)},
     0x80319000},
    {"ThreeCopiesToTheSameAddressEachShorter",
     {Copy(0x20, 0, kR8FourTiles), Copy(0x40, 0, kR8TwoTiles), Copy(0x60, 0)},
     0x8031A000},
    {"CpuStoresIntoTheTailOfTheEarlierOfTwoCopiesToTheSameAddress",
     {Copy(0x40, 0, kR8TwoTiles), Store(0x5A, 40, 8), Copy(0x60, 0), Store(0x33, 56, 4)},
     0x8031B000},
};

// What the region holds when every step writes at once, in program order.
std::vector<uint8_t> Immediate(const Sequence& sequence) {
  std::vector<uint8_t> region(kRegionBytes, kFill);
  for (const Step& step : sequence.steps) {
    if (step.kind == Step::kStore) std::fill_n(region.begin() + step.offset, step.length, step.value);
    if (step.kind == Step::kCopy) {
      const std::vector<uint8_t> bytes = CopyBytes(step.value, step.shape);
      std::copy(bytes.begin(), bytes.end(), region.begin() + step.offset);
    }
  }
  return region;
}

// The copies read back: of two in one frame to one address, the earlier is not when the later covers it.
size_t ReadBacksOf(const Sequence& sequence) {
  const std::vector<Step>& steps = sequence.steps;
  size_t count = 0;
  for (auto step = steps.begin(); step != steps.end(); ++step) {
    if (step->kind != Step::kCopy) continue;
    const auto frameEnd = std::find_if(step, steps.end(), [](const Step& s) { return s.kind == Step::kNextFrame; });
    const bool covered = std::any_of(std::next(step), frameEnd, [&](const Step& later) {
      return later.kind == Step::kCopy && later.offset == step->offset &&
             LengthOf(later.shape) >= LengthOf(step->shape);
    });
    if (!covered) ++count;
  }
  return count;
}

// Fills the region with the CPU, then runs the steps there; the copies are owed afterwards.
void Perform(const Sequence& sequence, uint32_t region) {
  for (uint32_t i = 0; i < kRegionBytes; ++i) Memory::Write8(region + i, kFill);
  for (const Step& step : sequence.steps) {
    switch (step.kind) {
      case Step::kCopy: CopyOf(step.value, region + step.offset, step.shape); break;
      case Step::kStore:
        for (uint32_t i = 0; i < step.length; ++i) Memory::Write8(region + step.offset + i, step.value);
        break;
      case Step::kNextFrame: NextFrame(); break;
    }
  }
}

// Whether the region, from byte `from` on, holds what it would with every step written at once.
std::string Found(const Sequence& sequence, uint32_t region, const std::string& how, uint32_t from = 0) {
  char at[16];
  std::snprintf(at, sizeof at, "%08X", region + from);
  const std::vector<uint8_t> immediate = Immediate(sequence);
  return Expect(std::string(" ") + sequence.name + " at " + at + ", " + how,
                Read(region + from + kToUncached, kRegionBytes - from),
                std::vector<uint8_t>(immediate.begin() + from, immediate.end()));
}

// The device's answers, each named by its copy's sequence, held until the test lets them go.
struct AnswerHold {
  std::mutex mutex;
  std::set<uint64_t> held;
  std::set<uint64_t> released;
};
AnswerHold g_answers;

bool HoldUntilReleased(const void*, uint64_t sequence) {
  std::lock_guard lock(g_answers.mutex);
  if (g_answers.released.contains(sequence)) return false;
  g_answers.held.insert(sequence);
  return true;
}

void ForgetHeldAnswers() {
  std::lock_guard lock(g_answers.mutex);
  g_answers.held.clear();
}

// The answers held, oldest copy first, once `count` are; empty when they never came.
std::vector<uint64_t> HeldAnswers(size_t count) {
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

// A call that lands the copies owed over the range (the draw-done and the token land every copy).
struct OnDemandLanding {
  const char* name;
  void (*land)(uint32_t start, uint32_t length);
};
const OnDemandLanding kOnDemandLandings[] = {
    {"GXDrawDone", [](uint32_t, uint32_t) { GX__DrawDone_800350e0(); }},
    {"DrawSyncToken", [](uint32_t, uint32_t) { GX__SetDrawSync_80035020(1); }},
    {"DCFlushRange", [](uint32_t start, uint32_t length) { DCFlushRange_800460e0(start, length); }},
    {"DCFlushRangeNoSync", [](uint32_t start, uint32_t length) { DCFlushRangeNoSync_80046140(start, length); }},
    {"DCStoreRange", [](uint32_t start, uint32_t length) { DCStoreRange_80046110(start, length); }},
    {"DCStoreRangeNoSync", [](uint32_t start, uint32_t length) { DCStoreRangeNoSync_80046170(start, length); }},
    {"DCInvalidateRange", [](uint32_t start, uint32_t length) { DCInvalidateRange_800460b0(start, length); }},
};

void PrintTo(const OnDemandLanding& landing, std::ostream* out) { *out << landing.name; }
void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

class GxCopyLandingOnDemandTest : public testing::TestWithParam<OnDemandLanding> {};
class GxCopyLandingAnswersTest : public testing::TestWithParam<Sequence> {};
}  // namespace

// The call lands the copies of this frame (and of the one before) at once: each where the CPU has not stored since,
// the newer over the older where they overlap, whatever the order of their destinations; on new destinations and
// again on the same ones. Over the region's upper three quarters only, it lands every copy reaching into them (a
// shorter copy made later to the same address leaves the longer one's tail there).
TEST_P(GxCopyLandingOnDemandTest, KeepsTheCpuStoresMadeSinceTheCopiesAndOverlapsThemInCopyOrder) {
  const OnDemandLanding& landing = GetParam();
  ExpectInChild([&] {
    OpenFrame();
    std::string failure;
    for (const Sequence& sequence : kSequences) {
      for (int run = 0; run < 2; ++run) {
        const uint32_t region = sequence.region + run * 0x100;
        Perform(sequence, region);
        landing.land(region, kRegionBytes);
        failure += Found(sequence, region, std::string("landed by ") + landing.name);
      }
    }
    constexpr uint32_t kUpper = kRegionBytes / 4;
    for (const Sequence& sequence : kSequences) {
      const uint32_t region = sequence.region + 0x200;
      Perform(sequence, region);
      landing.land(region + kUpper, kRegionBytes - kUpper);
      failure += Found(sequence, region, std::string("landed by ") + landing.name + " over its upper part", kUpper);
    }
    return failure;
  });
}

INSTANTIATE_TEST_SUITE_P(EachCall, GxCopyLandingOnDemandTest, testing::ValuesIn(kOnDemandLandings),
                         [](const auto& info) { return std::string(info.param.name); });

// The copies are read back with their frames and the device's answers held, then let go in every order: on new
// destinations each time, and again and again on the same ones.
TEST_P(GxCopyLandingAnswersTest, LandAsIfInCopyOrderWhateverOrderTheDeviceAnswersIn) {
  const Sequence& sequence = GetParam();
  ExpectInChild([&] {
    tessera::gfx::efb_ram::hold_readbacks(&HoldUntilReleased);
    OpenFrame();
    std::string failure;
    std::vector<size_t> order(ReadBacksOf(sequence));
    std::iota(order.begin(), order.end(), size_t{0});
    uint32_t fresh = sequence.region;
    do {
      for (const uint32_t region : {fresh, uint32_t(sequence.region + 0x800)}) {
        ForgetHeldAnswers();
        Perform(sequence, region);
        NextFrame();
        const std::vector<uint64_t> held = HeldAnswers(order.size());
        if (held.empty()) return failure + " " + sequence.name + ": the read-backs were never answered";
        for (const size_t copy : order) ReleaseAnswer(held[copy]);
        failure += Found(sequence, region, "answered in the order " + OrderText(order));
      }
      fresh += 0x100;
    } while (std::next_permutation(order.begin(), order.end()));
    return failure;
  });
}

INSTANTIATE_TEST_SUITE_P(EachSequence, GxCopyLandingAnswersTest, testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });
