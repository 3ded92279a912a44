// A VI test bed: clean guest memory and VI state, a hand-moved guest clock, sleeps that move it, and a renderer
// that records what the frame cycle hands it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "../os/fake_host_time.h"
#include "../os/guest_os_fixture.h"
#include "hle/vi/pacing_sleep.h"
#include "hle/vi/renderer_frame.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_state.h"
#include "tessera/window/vi.h"

namespace ViTesting {
using namespace std::chrono_literals;

struct Recorded {
  std::vector<GuestClock::TimePoint> sleeps;  // host deadlines handed to the kernel sleep
  int spins = 0;
  std::vector<std::pair<uint64_t, uint64_t>> schedules;
  std::vector<bool> pacedReports;
  int eventPumps = 0;
  int begun = 0;
  int ended = 0;
  int overlayDraws = 0;
  int presentedFrames = 0;
  bool startupScreenVisible = false;
  std::vector<GXRenderModeObj> modes;
};
inline Recorded g_recorded;

inline constexpr std::chrono::nanoseconds kSpinStep = 10us;

inline constexpr ViPacing::SleepPrimitives kFakeSleep{
    [](GuestClock::TimePoint hostDeadline) {
      g_recorded.sleeps.push_back(hostDeadline);
      if (hostDeadline > FakeHostTime::Now()) FakeHostTime::g_nanoseconds = hostDeadline.time_since_epoch().count();
      return true;
    },
    [] {
      ++g_recorded.spins;
      FakeHostTime::Advance(kSpinStep);
    },
};

inline constexpr ViHle::FrameHooks kRecordingHooks{
    [] { ++g_recorded.eventPumps; },
    [] {
      ++g_recorded.begun;
      return true;
    },
    [] { ++g_recorded.ended; },
    [](uint64_t anchor, uint64_t interval) { g_recorded.schedules.emplace_back(anchor, interval); },
    [](bool paced) { g_recorded.pacedReports.push_back(paced); },
    [](int32_t* width, int32_t* height) {
      if (width != nullptr) *width = 1280;
      if (height != nullptr) *height = 960;
    },
    [] { ++g_recorded.overlayDraws; },
    [] { return g_recorded.startupScreenVisible; },
    [] { ++g_recorded.presentedFrames; },
    [](const GXRenderModeObj* mode) { g_recorded.modes.push_back(*mode); },
};

// A fresh VI and no renderer frame open. Tests that run the runtime's own frame hooks (a forced retrace without a
// started renderer) must not find a black or finished display and an open frame that an earlier test left.
inline void ResetFrameCycle() {
  ViHle::ResetViState();
  g_tesseraFrameActive = false;
  g_tesseraFrameHadWork = false;
}
}  // namespace ViTesting

class ViTest : public GuestOsTest {
 public:
  static constexpr std::chrono::nanoseconds kNtscPeriod = std::chrono::microseconds(ViHle::kNtscPeriodUs);
  static constexpr std::chrono::nanoseconds kPalPeriod = std::chrono::microseconds(ViHle::kPalPeriodUs);

  void SetUp() override {
    GuestOsTest::SetUp();
    ViTesting::g_recorded = {};
    FakeHostTime::g_nanoseconds = 10'000'000'000;
    activeClock_.emplace(clock_);
    ViTesting::ResetFrameCycle();
  }
  void TearDown() override { ViTesting::ResetFrameCycle(); }

  // The game's first VI call: the schedule starts now.
  void InitializeVi() {
    std::lock_guard lock(g_viMutex);
    ViHle::InitializeLocked();
  }
  static ViHle::ViState Vi() {
    std::lock_guard lock(g_viMutex);
    return g_vi;
  }
  static void Advance(std::chrono::nanoseconds delta) { FakeHostTime::Advance(delta); }
  GuestClock::TimePoint Now() const { return clock_.SchedulingNow(); }
  GuestClock::TimePoint HostOf(GuestClock::TimePoint t) const { return clock_.ToHostTime(t); }

  GuestClock::Clock clock_{&FakeHostTime::Now};

 private:
  std::optional<GuestClock::ScopedActiveClock> activeClock_;
  ViHle::ScopedFrameHooks hooks_{ViTesting::kRecordingHooks};
  ViPacing::ScopedSleepPrimitives sleeps_{ViTesting::kFakeSleep};
};
