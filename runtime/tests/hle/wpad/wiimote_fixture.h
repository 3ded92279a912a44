// Guest memory, a hand-moved guest clock, the fake host, an empty capture and a fresh g_local as the current remote.
#pragma once

#include <chrono>

#include "hle/os/fake_host_time.h"
#include "hle/os/guest_clock.h"
#include "hle/wpad/frame_step.h"
#include "hle/wpad/remote_state.h"
#include "support/fake_wiimote_host.h"
#include "support/guest_memory_fixture.h"
#include "support/motion_plus_routine.h"

class WiimoteTest : public GuestMemoryTest {
 protected:
  static constexpr uint32_t kSolverBlock = 0x80500000;
  static constexpr uint32_t kModeByte = 0x8076AD71;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    TorvikWiimote::g_local = TorvikWiimote::Remote{};
    TorvikWiimote::g_capture = {};
    MotionPlusRoutine::g_calls.clear();
    MotionPlusRoutine::g_resets = 0;
    MotionPlusRoutine::g_faults = false;
    ctx_.r[13] = kSmallDataBaseR13;
  }

  // The game's MotionPlus work set up, with processing on for channel 0.
  void SetUpMotionPlus() {
    Memory::Write32(kSmallDataBaseR13 - 15184, kSolverBlock);
    Memory::Write8(kModeByte, 1);
  }

  void Advance(std::chrono::nanoseconds delta) { FakeHostTime::Advance(delta); }
  TorvikWiimote::Remote& Local() { return TorvikWiimote::g_local; }
  FakeWiimoteHost::State& HostState() { return FakeWiimoteHost::g_state; }

  GuestClock::Clock clock_{&FakeHostTime::Now};
  GuestClock::ScopedActiveClock activeClock_{clock_};
  FakeWiimoteHost::Scope host_;
  TorvikWiimote::ScopedCurrentRemote current_{TorvikWiimote::g_local};
};
