// The frame boundary: the present schedule and its anchor, the paced report, and the wait that holds a fast game
// at one present per retrace.
#include "hle/vi/vi_retrace.h"

#include "vi_fixture.h"

namespace {
using namespace std::chrono_literals;
using ViTesting::g_recorded;

class ViPresents : public ViTest {
 protected:
  void PresentPaced() { VI_HLE_PresentFrame(true, true); }
  uint64_t HostNanos(GuestClock::TimePoint t) const {
    return static_cast<uint64_t>(HostOf(t).time_since_epoch().count());
  }
};

TEST_F(ViPresents, TheFirstPresentNeverWaitsAndAnchorsAtTheNextRetrace) {
  PresentPaced();
  const ViHle::ViState vi = Vi();
  EXPECT_TRUE(vi.initialized);
  ASSERT_EQ(g_recorded.schedules.size(), 1u);
  EXPECT_EQ(g_recorded.schedules[0].first, HostNanos(vi.lastRetrace + kNtscPeriod));
  EXPECT_EQ(g_recorded.schedules[0].second, static_cast<uint64_t>(kNtscPeriod.count()));
  EXPECT_TRUE(g_recorded.sleeps.empty());
  EXPECT_EQ(g_recorded.ended, 1);
  EXPECT_EQ(g_recorded.presentedFrames, 1);
  EXPECT_EQ(g_recorded.begun, 1) << "the next frame opens";
  EXPECT_TRUE(g_tesseraFrameActive);
}

TEST_F(ViPresents, ASecondPresentInTheSameRetraceWaitsForTheNextOne) {
  InitializeVi();
  const GuestClock::TimePoint start = Vi().lastRetrace;
  PresentPaced();
  Advance(2ms);
  PresentPaced();
  // The wait produced the retrace it waited for, and ended at its time.
  EXPECT_EQ(Vi().retraceCount, 1u);
  EXPECT_EQ(Vi().lastRetrace, start + kNtscPeriod);
  EXPECT_EQ(Now(), start + kNtscPeriod);
  // 1 ms slices while more than 1.5 ms remain, then one precise stretch that spins only its margin.
  ASSERT_GE(g_recorded.sleeps.size(), 3u);
  for (size_t i = 1; i < g_recorded.sleeps.size(); ++i) {
    EXPECT_LE(g_recorded.sleeps[i] - g_recorded.sleeps[i - 1], 1ms);
  }
  EXPECT_EQ(g_recorded.sleeps.back(), HostOf(start + kNtscPeriod - 500us));
  EXPECT_EQ(g_recorded.spins, 50);
  // A game that presents at once again is held to the retrace after that one.
  PresentPaced();
  EXPECT_EQ(Vi().retraceCount, 2u);
  EXPECT_EQ(Now(), start + 2 * kNtscPeriod);
}

TEST_F(ViPresents, TheGameKeptPaceWhenAtMostOneRetracePassed) {
  InitializeVi();
  PresentPaced();  // first: "none" to 0 counts as one step
  Advance(kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  PresentPaced();  // one retrace
  Advance(3 * kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  PresentPaced();  // three retraces
  PresentPaced();  // none (waits, then counts the retrace it waited for)
  EXPECT_EQ(g_recorded.pacedReports, (std::vector<bool>{true, true, false, true}));
}

TEST_F(ViPresents, TheAnchorNeverMovesBackwards) {
  InitializeVi();
  PresentPaced();
  const uint64_t first = g_recorded.schedules.back().first;
  // No retrace since: the next retrace's host time equals the last anchor, so the anchor moves on one period.
  {
    std::lock_guard lock(g_viMutex);
    ViHle::s_lastPacedRetraceCount = 0xFFFFFFFF;  // skip the wait, keep the schedule
  }
  PresentPaced();
  EXPECT_EQ(g_recorded.schedules.back().first, first + static_cast<uint64_t>(kNtscPeriod.count()));
  // Later retraces give later anchors again.
  Advance(5 * kNtscPeriod);
  VI_HLE_PollRetrace(&ctx_);
  PresentPaced();
  EXPECT_EQ(g_recorded.schedules.back().first, HostNanos(Vi().lastRetrace + kNtscPeriod));
  for (size_t i = 1; i < g_recorded.schedules.size(); ++i) {
    EXPECT_GT(g_recorded.schedules[i].first, g_recorded.schedules[i - 1].first);
  }
}

TEST_F(ViPresents, UnpacedPresentsClearTheScheduleAndTheAnchor) {
  InitializeVi();
  PresentPaced();
  VI_HLE_PresentFrame(false, false);
  EXPECT_EQ(g_recorded.schedules.back(), (std::pair<uint64_t, uint64_t>{0, 0}));
  EXPECT_EQ(ViHle::s_lastPresentAnchorNanos, 0);
  EXPECT_TRUE(g_recorded.sleeps.empty());
}

TEST_F(ViPresents, APresentDuringAPresentIsDropped) {
  ViHle::s_presentSequenceActive = true;
  PresentPaced();
  EXPECT_EQ(g_recorded.ended, 0);
  ViHle::s_presentSequenceActive = false;
}

TEST_F(ViPresents, TheFirstFinishedFrameBufferIsShownAtOnce) {
  InitializeVi();
  VI_HLE_SetXfbReady(0x81000000);
  EXPECT_EQ(Vi().currentXfb, 0x81000000u);
  EXPECT_EQ(Vi().shownXfb, 0x81000000u);
  EXPECT_EQ(Memory::Read32(ViHle::kGuestNextXfbWord), 0x81000000u);
  // Later ones become current for the next retrace, without a guest write.
  VI_HLE_SetXfbReady(0x81200000);
  EXPECT_EQ(Vi().currentXfb, 0x81200000u);
  EXPECT_EQ(Vi().shownXfb, 0x81000000u);
  EXPECT_EQ(Memory::Read32(ViHle::kGuestNextXfbWord), 0x81000000u);
  VI_HLE_PresentFrame(true, true);
  EXPECT_FALSE(Vi().xfbReady);
  EXPECT_EQ(Vi().readyXfb, 0u);
}
}  // namespace
