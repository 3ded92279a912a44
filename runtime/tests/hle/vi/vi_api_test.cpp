// The VI library replacements: staged configuration, the render-mode check, frame buffers, and the retrace and
// line queries.
#include "hle/vi/vi_api.h"

#include <gmock/gmock.h>

#include "cpu/translated_function_registry.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/os_records.h"
#include "hle/vi/vi_retrace.h"
#include "memory/memory.h"
#include "vi_fixture.h"

namespace {
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ViTesting::g_recorded;

// Guest address where the tests place the render mode record. It has to be readable guest memory
// for the whole record, because VIConfigure refuses a pointer that is not.
constexpr uint32_t kMode = 0x80200000;

// The render mode fields the tests vary, with defaults for an ordinary mode. The video format sits
// above the low two bits of tvMode, so (1 << 2) | 1 = 5 is format 1, which VIConfigure treats as
// PAL.
struct RenderMode {
  uint32_t tvMode = 0;
  uint16_t fbWidth = 640;
  uint16_t efbHeight = 456;
  uint16_t xfbHeight = 456;
  uint16_t viXOrigin = 25;
  uint16_t viYOrigin = 12;
  uint16_t viWidth = 670;
  uint16_t viHeight = 456;
};

// Writes the record at its guest offsets. The two bytes at 0x12 are skipped, since the next word
// starts at 0x14. The last byte written is 0x38, so a valid pointer needs at least 57 readable
// bytes behind it.
void PutRenderMode(uint32_t guestAddr, const RenderMode& mode) {
  Memory::Write32(guestAddr + 0x00, mode.tvMode);
  Memory::Write16(guestAddr + 0x04, mode.fbWidth);
  Memory::Write16(guestAddr + 0x06, mode.efbHeight);
  Memory::Write16(guestAddr + 0x08, mode.xfbHeight);
  Memory::Write16(guestAddr + 0x0A, mode.viXOrigin);
  Memory::Write16(guestAddr + 0x0C, mode.viYOrigin);
  Memory::Write16(guestAddr + 0x0E, mode.viWidth);
  Memory::Write16(guestAddr + 0x10, mode.viHeight);
  Memory::Write32(guestAddr + 0x14, 1);
  Memory::Write8(guestAddr + 0x18, 0);
  Memory::Write8(guestAddr + 0x19, 1);
  // Every byte gets a different value, so a table copied with a shifted offset or a wrong row
  // length shows up in the host copy. The filter bytes below start at 0x40 for the same reason.
  for (uint32_t i = 0; i < 24; ++i) Memory::Write8(guestAddr + 0x1A + i, static_cast<uint8_t>(i + 1));
  for (uint32_t i = 0; i < 7; ++i) Memory::Write8(guestAddr + 0x32 + i, static_cast<uint8_t>(0x40 + i));
}

class ViApi : public ViTest {
 protected:
  // Passes the address in r3, the first guest argument register. VIConfigure also puts its result
  // there, so the address is gone after the call.
  void Configure(uint32_t modeAddr) {
    ctx_.r[3] = modeAddr;
    VIConfigure_HLE_80057680(&ctx_);
  }
  void Flush() { VIFlush_HLE_800580b0(&ctx_); }
};

// Checks both outputs of one call: the pending fields, which wait for a flush, and the host render
// mode, which reaches the renderer at once.
TEST_F(ViApi, ConfigureStagesTheModeAndHandsItToTheRenderer) {
  PutRenderMode(kMode, {.tvMode = (1 << 2) | 1});
  Configure(kMode);
  EXPECT_EQ(ctx_.r[3], 0u);
  const ViHle::ViState vi = Vi();
  EXPECT_EQ(vi.pendingTvFormat, ViHle::kTvFormatPal);
  EXPECT_EQ(vi.pendingPeriodUs, ViHle::kPalPeriodUs);
  EXPECT_EQ(vi.pendingDisplayWidth, 670u);
  EXPECT_EQ(vi.pendingDisplayHeight, 456u);
  EXPECT_EQ(vi.pendingDisplayXOrigin, 25u);
  EXPECT_EQ(vi.pendingDisplayYOrigin, 12u);
  EXPECT_EQ(vi.pendingFbWidth, 640u);
  EXPECT_EQ(vi.pendingFbHeight, 456u);
  EXPECT_FALSE(vi.flushPending);
  EXPECT_EQ(vi.tvFormat, 0u) << "nothing applied before the flush";
  EXPECT_EQ(vi.displayWidth, 640u);

  ASSERT_EQ(g_recorded.modes.size(), 1u);
  const GXRenderModeObj& host = g_recorded.modes[0];
  // The renderer gets the whole tvMode value, 5, while the pending state keeps only the format
  // part.
  EXPECT_EQ(host.viTVmode, 5u);
  EXPECT_EQ(host.viWidth, 670u);
  EXPECT_EQ(host.xFBmode, 1u);
  EXPECT_EQ(host.aa, 1u);
  // Element [11][1] is byte 11 * 2 + 1 = 23, the last of the table, and was written as 23 + 1 =
  // 24. With vfilter[6], it proves that both tables were copied to their ends.
  EXPECT_EQ(host.sample_pattern[11][1], 24u);
  EXPECT_EQ(host.vfilter[6], 0x46u);
}

// The display size falls back to fbWidth and xfbHeight, and the frame buffer height falls back to
// efbHeight.
TEST_F(ViApi, ZeroSizesFallBackToTheFrameBufferSizes) {
  struct Case {
    RenderMode mode;
    uint32_t displayWidth, displayHeight, fbHeight;
    int64_t periodUs;
  };
  // In the second row both viHeight and xfbHeight are 0. The display height takes the 0 from
  // xfbHeight and does not go on to efbHeight, while the frame buffer height does become 456. The
  // third row uses 480 to tell efbHeight from the display height. The last two rows show that the
  // low two bits of tvMode do not affect the period.
  const Case cases[] = {
      {{.viWidth = 0, .viHeight = 0}, 640, 456, 456, ViHle::kNtscPeriodUs},
      {{.xfbHeight = 0, .viHeight = 0}, 670, 0, 456, ViHle::kNtscPeriodUs},
      {{.tvMode = 2 << 2, .efbHeight = 480, .xfbHeight = 0}, 670, 456, 480, ViHle::kNtscPeriodUs},
      {{.tvMode = (1 << 2) | 2}, 670, 456, 456, ViHle::kPalPeriodUs},
  };
  // The state is not reset between cases, so each call also has to replace what the previous mode
  // staged.
  for (const Case& c : cases) {
    PutRenderMode(kMode, c.mode);
    Configure(kMode);
    const ViHle::ViState vi = Vi();
    EXPECT_EQ(vi.pendingDisplayWidth, c.displayWidth);
    EXPECT_EQ(vi.pendingDisplayHeight, c.displayHeight);
    EXPECT_EQ(vi.pendingFbHeight, c.fbHeight);
    EXPECT_EQ(vi.pendingPeriodUs, c.periodUs);
  }
}

TEST_F(ViApi, ABadRenderModePointerIsRefusedWithItsMessage) {
  struct Case {
    uint32_t modeAddr;
    const char* message;
  };
  // The second address leaves 48 bytes before 0x81800000, fewer than the record needs. This shows
  // that the check covers the record's whole extent, not just its first byte.
  const Case cases[] = {
      {0, "[vi] VIConfigure: invalid GXRenderModeObj pointer 0x0\n"},
      {0x817FFFD0, "[vi] VIConfigure: invalid GXRenderModeObj pointer 0x817fffd0\n"},  // runs past MEM1
      {0x70000000, "[vi] VIConfigure: invalid GXRenderModeObj pointer 0x70000000\n"},
  };
  for (const Case& c : cases) {
    ctx_.r[3] = c.modeAddr;
    testing::internal::CaptureStderr();
    VIConfigure_HLE_80057680(&ctx_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // Refusal still returns 0, so the guest cannot tell it from success. Only the message and the
    // untouched state reveal it.
    EXPECT_EQ(ctx_.r[3], 0u);
  }
  testing::internal::CaptureStderr();
  // A null context has no r3 to read and is reported like a null pointer.
  VIConfigure_HLE_80057680(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vi] VIConfigure: invalid GXRenderModeObj pointer 0x0\n");
  EXPECT_TRUE(g_recorded.modes.empty());
  EXPECT_EQ(Vi().pendingDisplayWidth, 640u);
}

// The order of preference is the address named through VISetNextFrameBuffer, then the next-buffer
// word, then the shadow word. If all three are 0 the flush is still marked pending, with no
// buffer.
TEST_F(ViApi, FlushTakesTheFrameBufferFromTheGuestWordsWhenNoneWasNamed) {
  struct Case {
    uint32_t nextXfbWord, shadowWord, named, expected;
  };
  const Case cases[] = {
      {0x81000000, 0x81100000, 0, 0x81000000},
      {0, 0x81100000, 0, 0x81100000},
      {0x81000000, 0x81100000, 0x81200000, 0x81200000},
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ViHle::ResetViState();
    InitializeVi();  // the first VI call mirrors the state over the words
    if (c.named != 0) {
      ctx_.r[3] = c.named;
      VISetNextFrameBuffer_HLE_800581d0(&ctx_);
    }
    // Written after the setter, because the setter stores its address in both words. Only in this
    // order can the third case make the words disagree with the named buffer.
    Memory::Write32(ViHle::kGuestNextXfbWord, c.nextXfbWord);
    Memory::Write32(ViHle::kGuestXfbShadowWord, c.shadowWord);
    Flush();
    EXPECT_EQ(Vi().nextXfb, c.expected);
    EXPECT_TRUE(Vi().flushPending);
  }
}

TEST_F(ViApi, TheNamedFrameBufferIsMirroredAndShownAfterTheFlush) {
  ctx_.r[3] = 0x81000000;
  VISetNextFrameBuffer_HLE_800581d0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  EXPECT_EQ(Memory::Read32(ViHle::kGuestNextXfbWord), 0x81000000u);
  EXPECT_EQ(Memory::Read32(ViHle::kGuestXfbShadowWord), 0x81000000u);
  VIGetNextFrameBuffer_HLE_80058240(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0x81000000u);
  // A whole period passes and is polled before the flush, to show that a retrace alone does not
  // make a staged buffer current.
  Advance(kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(Vi().currentXfb, 0u);
  Flush();
  Advance(kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  EXPECT_EQ(Vi().currentXfb, 0x81000000u);
}

// Nothing else polls here, so a game that spins on the count would hang if the query did not
// advance the schedule.
TEST_F(ViApi, RetraceCountPolledInALoopProducesTheRetracesItself) {
  ctx_.r[3] = 0;
  VIGetRetraceCount_HLE_800582d0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  std::vector<uint32_t> answers;
  for (int i = 0; i < 4; ++i) {
    Advance(kNtscPeriod);
    VIGetRetraceCount_HLE_800582d0(&ctx_);
    answers.push_back(ctx_.r[3]);
  }
  // Each answer is the count before the retrace that the call itself produced.
  EXPECT_EQ(answers, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Vi().retraceCount, 4u);
}

// The line is the elapsed share of the period times the applied frame buffer height, held below
// that height.
TEST_F(ViApi, CurrentLineFollowsTheBeamAndStopsAtTheLastLine) {
  PutRenderMode(kMode, {.xfbHeight = 480});
  Configure(kMode);
  Flush();
  Advance(kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  struct Case {
    std::chrono::nanoseconds sinceRetrace;
    uint32_t line;
  };
  const Case cases[] = {
      {0ns, 0}, {999ns, 0}, {kNtscPeriod / 2, 240}, {kNtscPeriod - 1us, 479}, {kNtscPeriod * 3, 479},
  };
  const GuestClock::TimePoint retrace = Vi().lastRetrace;
  for (const Case& c : cases) {
    // Sets the clock to an absolute time, so the cases do not add up and each measures from the
    // same retrace.
    FakeHostTime::g_nanoseconds = HostOf(retrace + c.sinceRetrace).time_since_epoch().count();
    VIGetCurrentLine_HLE_800582e0(&ctx_);
    EXPECT_EQ(ctx_.r[3], c.line) << c.sinceRetrace.count();
  }
  EXPECT_EQ(Vi().retraceCount, 1u) << "the line query produces no retrace";
  // A forced retrace lies ahead of now: the beam is at the top, not at the bottom.
  FakeHostTime::g_nanoseconds = HostOf(retrace + 1ms).time_since_epoch().count();
  VI_HLE_ForceRetrace(&ctx_);
  // The forced retrace takes the next slot, 16.666 ms after the previous one, while the clock
  // stands at 1 ms. The elapsed time is therefore negative, about -15.666 ms, and must not wrap to
  // a large line number.
  ASSERT_GT(Vi().lastRetrace, Now());
  VIGetCurrentLine_HLE_800582e0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
}

// With 5 ms of the 16.666 ms period gone, the wait covers the remaining 11.666 ms and produces the
// retrace itself.
TEST_F(ViApi, WaitForRetraceWithoutFibersReturnsAfterTheNextRetrace) {
  InitializeVi();
  const GuestClock::TimePoint start = Vi().lastRetrace;
  Advance(5ms);
  VIWaitForRetrace_HLE_800570f0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  EXPECT_EQ(Vi().retraceCount, 1u);
  EXPECT_EQ(Vi().lastRetrace, start + kNtscPeriod);
  EXPECT_GE(Now(), start + kNtscPeriod);
  // Each fake spin moves the clock by 10 us, so 75 spins are 750 us.
  EXPECT_EQ(g_recorded.spins, 75) << "750 us spun at the end";
}

// Keeps the fiber manager running for one scope. The destructor shuts it down even when a failed
// ASSERT leaves the test early, and copying is disabled so that one Initialize is never matched by
// two Shutdowns.
struct FibersRunning {
  FibersRunning() { Fiber::GuestFiberManager::Initialize(); }
  ~FibersRunning() { Fiber::GuestFiberManager::Shutdown(); }
  FibersRunning(const FibersRunning&) = delete;
  FibersRunning& operator=(const FibersRunning&) = delete;
};

TEST_F(ViApi, WaitForRetraceOnFibersParksUntilAPumpPointProducesIt) {
  InitializeVi();
  const FibersRunning fibers;
  MakeRunning(kThreadA, 16);
  // Makes the test's own host thread the fiber of thread A. Without this the wait has no fiber to
  // park.
  ASSERT_TRUE(Fiber::GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  const GuestClock::TimePoint start = Vi().lastRetrace;
  VIWaitForRetrace_HLE_800570f0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  EXPECT_EQ(Vi().retraceCount, 1u) << "produced by the idle loop while the thread slept";
  EXPECT_EQ(Vi().lastRetrace, start + kNtscPeriod);
  // The thread must be current and running again once the wait returns, not left in a sleeping
  // state.
  EXPECT_EQ(GuestOs::CurrentThread(), kThreadA);
  EXPECT_EQ(GuestOs::State(kThreadA), GuestOs::ThreadState::kRunning);
}

TEST_F(ViApi, WaitForRetraceOnFibersThatCannotParkProducesTheRetraceItself) {
  InitializeVi();
  const FibersRunning fibers;
  MakeRunning(kThreadA, 16);
  // A count above zero forbids thread switches, so the wait cannot park and has to fall back to
  // producing the retrace on the spot.
  GuestOs::SetRescheduleDisableCount(1);
  testing::internal::CaptureStderr();
  VIWaitForRetrace_HLE_800570f0(&ctx_);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Vi().retraceCount, 1u);
  EXPECT_EQ(GuestOs::CurrentThread(), kThreadA);
}

constexpr uint32_t kWaitingCallback = 0x80900280;
int g_waitsInCallback = 0;
// Registers the callback during static initialization, before any test can install its address.
// The bool exists only to run the lambda.
const bool g_waitingCallbackRegistered = [] {
  TranslatedFunctionRegistry::Register({kWaitingCallback, "test_retrace_callback_that_waits", 0, 0, 0, nullptr,
                                        [](CpuContext* ctx) {
                                          // Only the first call waits. The retrace it waits for
                                          // runs this callback again, and without the counter that
                                          // call would wait too, and so on without end.
                                          if (g_waitsInCallback++ == 0) VIWaitForRetrace_HLE_800570f0(ctx);
                                        },
                                        0, 0});
  return true;
}();

// The forced retrace brings the count to 1 and runs the callback, whose wait asks for another.
// That one brings the count to 2 and calls the callback a second time, which returns at once.
TEST_F(ViApi, ARetraceWaitedForInsideARetraceCallbackFollowsThatRetrace) {
  InitializeVi();
  const FibersRunning fibers;
  MakeRunning(kThreadA, 16);
  g_waitsInCallback = 0;
  ctx_.r[3] = kWaitingCallback;
  VISetPreRetraceCallback_HLE_800567e0(&ctx_);
  testing::internal::CaptureStderr();
  VI_HLE_ForceRetrace(&ctx_);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Vi().retraceCount, 2u) << "the retrace the callback waited for came right after";
  EXPECT_EQ(g_waitsInCallback, 2);
  // The nested wait must not leave the in-progress mark set, or later retrace requests would be
  // dropped.
  EXPECT_FALSE(VI_HLE_IsAdvancingRetrace());
}

TEST_F(ViApi, InitSeedsTheStateAndTheSwitchCasesOnlyLog) {
  testing::internal::CaptureStderr();
  // A nonzero r3 makes the difference visible: VIInit overwrites it with 0, while the switch case
  // stub leaves the 7 alone.
  ctx_.r[3] = 7;
  VIInit_HLE_80056ba0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  ctx_.r[3] = 7;
  VIInit_caseD_1_HLE_8005703c(&ctx_);
  EXPECT_EQ(ctx_.r[3], 7u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[vi] VIInit_80056ba0 called: seeding VI state (HLE)\n"));
  EXPECT_THAT(log, HasSubstr("[vi] VIInit_caseD_1_8005703c stubbed\n"));
  EXPECT_TRUE(Vi().initialized);
  EXPECT_EQ(Vi().lastRetrace, Now());
  EXPECT_EQ(Memory::Read16(0x80717E9C), 640u);
}
}  // namespace
