// Real Wii controllers: kinds by name, the grace period of a dropped remote, hiding remotes from the pad read,
// the continuous scan's rescans, SDL's filtered log lines and the accelerometer trace.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <thread>

#include "config/config_paths.h"
#include "config/runtime_config_file.h"
#include "hle/pad/wii_remote_input.h"
#include "support/substring_count.h"
#include "support/fresh_process.h"
#include "support/temp_folder.h"
#include "tessera/tests/virtual_gamepad.h"

namespace {
using namespace WiiRemoteInput;
using tessera::testing::VirtualGamepad;

// Drives the Wii controller support with a settable clock and a virtual SDL gamepad, so no test
// waits or needs a real remote. ScopedTickSource installs FakeNow as the clock. A fixture test
// sets g_nowMs and then calls Poll or EffectiveKind, which act on the time they find. Plug and
// Unplug bring the virtual pad in and out of the controller list, and log lines are checked
// through captured stderr. The runtime configuration outlives a test, so the scan and trace tests
// switch their setting off again.
uint64_t g_nowMs = 0;
uint64_t FakeNow() { return g_nowMs; }

class WiiRemoteInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void SetUp() override { g_nowMs = 1000; }
  void TearDown() override { Unplug(); }

  // SDL keeps the first name it saw for a VID:PID, so each kind has its own product id.
  void Plug(const char* name, uint16_t product = 0x0306) {
    // Call Unplug before plugging in another pad: this assignment destroys the old one without
    // calling remove_controller for it.
    pad_ = std::make_unique<VirtualGamepad>(name, 0x057E, product);
    tessera::input::add_controller(pad_->id());
  }
  void Unplug() {
    // TearDown also runs after tests that have already unplugged, so a second call must do
    // nothing. The pad is destroyed last because its id is needed for the removal.
    if (!pad_) return;
    tessera::input::remove_controller(pad_->id());
    pad_.reset();
  }

  // Declared before pad_, so it is destroyed after it and the fake clock stays installed until the
  // virtual pad is gone.
  ScopedTickSource clock_{&FakeNow};
  std::unique_ptr<VirtualGamepad> pad_;
};

TEST(WiiRemoteKinds, TheNameTellsTheKind) {
  const struct {
    const char* name;
    Kind kind;
    const char* label;
  } cases[] = {
      {nullptr, Kind::None, "Not a Wii controller"},
      {"Xbox 360 Controller", Kind::None, "Not a Wii controller"},
      {"Nintendo Wii Remote", Kind::Remote, "Wii Remote"},
      {"Nintendo Wii Remote Nunchuk", Kind::RemoteNunchuk, "Wii Remote + Nunchuk"},
      {"Nintendo Wii Remote Classic Controller", Kind::RemoteClassic, "Wii Remote + Classic Controller"},
      {"Nintendo Wii U Pro Controller", Kind::WiiUPro, "Wii U Pro Controller"},
  };
  for (const auto& c : cases) {
    // The plain remote's name is also the start of the Nunchuk and Classic names, so the
    // extensions have to be recognised before the answer can be Kind::Remote.
    EXPECT_EQ(KindForName(c.name), c.kind) << (c.name ? c.name : "none");
    EXPECT_STREQ(KindLabel(c.kind), c.label);
  }
  EXPECT_EQ(KindForPort(4), Kind::None);
}

TEST_F(WiiRemoteInputTest, ADroppedRemoteKeepsItsKindForThreeSeconds) {
  Plug("Nintendo Wii Remote");
  // This call is needed for more than its answer: it sees the remote at 1000 ms, and the grace
  // period after the unplug relies on that sighting.
  EXPECT_EQ(EffectiveKind(0), Kind::Remote);
  EXPECT_TRUE(IsRemoteChannel(0));
  Unplug();
  // KindForPort has no grace period and reports what is connected now.
  EXPECT_EQ(KindForPort(0), Kind::None);
  g_nowMs = 2999;
  EXPECT_EQ(EffectiveKind(0), Kind::Remote);
  // Exactly 3000 ms after the sighting, the period is over. The answer given at 2999 did not
  // extend it, or 4000 would still lie inside.
  g_nowMs = 4000;
  EXPECT_EQ(EffectiveKind(0), Kind::None);
  EXPECT_FALSE(IsRemoteChannel(0));
}

TEST_F(WiiRemoteInputTest, AnotherClockEndsTheGracePeriod) {
  Plug("Nintendo Wii Remote");
  EXPECT_EQ(EffectiveKind(0), Kind::Remote);
  Unplug();
  {
    // Function and time are the same as before, yet installing a source counts as a change of
    // clock and drops the remembered sighting.
    ScopedTickSource sameTime(&FakeNow);
    EXPECT_EQ(EffectiveKind(0), Kind::None) << "a time of one clock read on another";
  }
  // Returning to the outer clock does not bring the remembered kind back.
  EXPECT_EQ(EffectiveKind(0), Kind::None);
}

TEST_F(WiiRemoteInputTest, RemotesAreHiddenFromThePadReadButAWiiUProIsNot) {
  PADStatus status[kPadPorts] = {};
  Plug("Nintendo Wii U Pro Controller", 0x0330);
  status[0].button = 0x100;
  HideRemotesFromPad(status, kPadPorts);
  EXPECT_EQ(status[0].button, 0x100) << (PADGetName(0) ? PADGetName(0) : "none") << " " << int(EffectiveKind(0));
  Unplug();
  // Moves past the three-second grace period, so nothing remembered about the first pad can affect
  // the second.
  g_nowMs += 5000;
  Plug("Nintendo Wii Remote");
  HideRemotesFromPad(status, kPadPorts);
  EXPECT_EQ(status[0].button, 0);
  EXPECT_EQ(status[0].err, -1);
  EXPECT_EQ(status[1].err, 0);  // another port is left alone
}

TEST_F(WiiRemoteInputTest, TheContinuousScanRescansAfterThreeSecondsEveryHalfSecond) {
  RuntimeConfigFile::Get().wii_continuous_scan = true;
  testing::internal::CaptureStderr();
  ConfigureSdlHints(true);
  g_nowMs = 10000;
  // The first poll starts the scan and its three-second wait, and leaves the driver on.
  Poll();
  EXPECT_TRUE(IsScanning());
  g_nowMs = 12999;
  Poll();
  EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_WII"), "1");
  // 3000 ms after the start the rescan begins by switching the driver off. It stays off for 100
  // ms, so 13099 is still too early and 13100 switches it on and counts the rescan.
  g_nowMs = 13000;
  Poll();
  EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_WII"), "0");
  g_nowMs = 13099;
  Poll();
  EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_WII"), "0");
  g_nowMs = 13100;
  Poll();
  EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_WII"), "1");
  EXPECT_EQ(ScanCount(), 1u);
  g_nowMs = 13599;
  Poll();
  EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_WII"), "1");
  // Later rescans wait only 500 ms, counted from the moment the driver came back: 13100 + 500.
  g_nowMs = 13600;
  Poll();
  EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_WII"), "0");
  // The scan is turned off while the driver is disabled. The next poll must finish the rescan
  // first, or the driver would stay off after scanning ends.
  RuntimeConfigFile::Get().wii_continuous_scan = false;
  g_nowMs = 13700;
  Poll();  // re-enables the driver, then stops scanning
  EXPECT_FALSE(IsScanning());
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[runtime-config] Bluetooth Wii Remote support enabled\n"), std::string::npos);
  EXPECT_NE(out.find("[runtime-config] No Wii Remote connected; scanning for one (press 1+2 on the remote)\n"),
            std::string::npos);
  EXPECT_NE(out.find("[runtime-config] Wii Remote rescan #1: HIDAPI Wii driver disabled\n"), std::string::npos);
  EXPECT_NE(out.find("[runtime-config] Wii Remote rescan #1: HIDAPI Wii driver re-enabled (0 controller(s) known "
                     "to tessera)\n"),
            std::string::npos);
  EXPECT_NE(out.find("[runtime-config] Wii Remote rescan #2: HIDAPI Wii driver re-enabled"), std::string::npos);
}

TEST_F(WiiRemoteInputTest, AScanStartedAgainCountsItsRescansFromOne) {
  RuntimeConfigFile::Get().wii_continuous_scan = true;
  testing::internal::CaptureStderr();
  ConfigureSdlHints(true);
  for (int scan = 0; scan < 2; ++scan) {
    RuntimeConfigFile::Get().wii_continuous_scan = true;
    g_nowMs = 20000 * (scan + 1);
    Poll();  // starts the scan
    // Two full rescans: off at 3000 and on at 3100, then off at 3600 and on at 3700.
    for (const uint64_t after : {3000, 3100, 3600, 3700}) {
      g_nowMs = 20000 * (scan + 1) + after;
      Poll();
    }
    // A counter carried over from the first scan would show 4 in the second round.
    EXPECT_EQ(ScanCount(), 2u) << "scan " << scan;
    RuntimeConfigFile::Get().wii_continuous_scan = false;
    Poll();
    EXPECT_FALSE(IsScanning());
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(out, "[runtime-config] Wii Remote rescan #1: HIDAPI Wii driver disabled\n"), 2) << out;
  EXPECT_EQ(CountOf(out, "[runtime-config] Wii Remote rescan #3"), 0) << out;
}

TEST_F(WiiRemoteInputTest, SdlInputMessagesArePrintedOnceEvenFromSeveralThreads) {
  testing::internal::CaptureStderr();
  ConfigureSdlHints(true);
  auto logMany = [](int thread) {
    // i % 7 gives seven different texts per thread, each sent over 40 times. Each text should be
    // printed once, which makes seven lines for thread 2.
    for (int i = 0; i < 300; ++i) SDL_LogDebug(SDL_LOG_CATEGORY_INPUT, "device %d of thread %d", i % 7, thread);
  };
  std::thread first(logMany, 1);
  std::thread second(logMany, 2);
  first.join();
  second.join();
  SDL_LogDebug(SDL_LOG_CATEGORY_INPUT, "Motion Plus mode changed");
  SDL_LogDebug(SDL_LOG_CATEGORY_VIDEO, "a video detail");
  // Warnings are exempt from the suppression: both copies appear, without the added note.
  SDL_LogWarn(SDL_LOG_CATEGORY_INPUT, "a warning");
  SDL_LogWarn(SDL_LOG_CATEGORY_INPUT, "a warning");
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(out, "[sdl] device 3 of thread 1 (further identical messages suppressed)\n"), 1);
  EXPECT_EQ(CountOf(out, "of thread 2 (further identical messages suppressed)"), 7);
  EXPECT_EQ(out.find("Motion Plus"), std::string::npos);
  EXPECT_EQ(out.find("a video detail"), std::string::npos);
  EXPECT_EQ(CountOf(out, "[sdl] a warning\n"), 2);
}

TEST_F(WiiRemoteInputTest, CalibrationWithoutARemoteFinishesAtOnce) {
  StartAccelCalibration(1);
  EXPECT_FALSE(IsAccelCalibrating());
  EXPECT_STREQ(AccelCalibrationMessage(), "No Wii Remote on this port.");
  EXPECT_EQ(AccelCalibrationProgress(), 0.0f);
}

TEST_F(WiiRemoteInputTest, TheTraceFileGetsAHeaderAndOneLinePerSample) {
  // The trace is opened once per process.
  test_support::ExpectPassesInAFreshProcess([&] {
    RuntimeConfigFile::Get().wii_accel_trace = true;
    const float raw[3] = {0.25f, -1.0f, 0.125f};
    const float kpad[3] = {0.25f, 1.0f, 0.125f};
    g_nowMs = 4242;
    testing::internal::CaptureStderr();
    TraceSample(0, 0x0810, raw, true, kpad);
    // A null raw sample leaves its three fields empty but keeps the commas, so the later columns
    // stay in place. Ports are written from 1, so port 2 appears as 3.
    TraceSample(2, 0x0001, nullptr, false, kpad);
    testing::internal::GetCapturedStderr();
    RuntimeConfigFile::Get().wii_accel_trace = false;
    // With the setting off again this sample must add no line, even though the trace has already
    // been started.
    TraceSample(0, 0x0001, raw, true, kpad);
    const std::string trace =
        test_support::ReadFile(RuntimeConfigFile::ApplicationDataDirectory() / "wii_accel_trace.csv");
    EXPECT_EQ(trace,
              "ms,port,hold,raw_x,raw_y,raw_z,ok,kpad_x,kpad_y,kpad_z\n"
              "4242,1,0810,0.2500,-1.0000,0.1250,1,0.2500,1.0000,0.1250\n"
              "4242,3,0001,,,,0,0.2500,1.0000,0.1250\n");
  });
}
}  // namespace
