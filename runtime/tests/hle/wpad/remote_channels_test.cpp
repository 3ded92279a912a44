// The channel rule, the banner with the MotionPlus conventions, and the overlay's queries.
#include "hle/wpad/remote_channels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "hle/wpad/wiimote_fixture.h"

namespace {
// Sets flags on the fake host and environment variables, then checks which channels the virtual
// remote serves, which MotionPlus conventions are loaded into g_local and what the overlay is told
// about the active input. The queries follow the host flags on each call, so one test can change a
// flag and ask again. Environment variables belong to the process, which is why TearDown removes
// them: otherwise the next test would load them too. Banner text is taken from stderr.
class RemoteChannelsTest : public WiimoteTest {
 protected:
  void TearDown() override {
    unsetenv("TORVIK_MPLS_SIGNS");
    unsetenv("TORVIK_MPLS_DIRSIGN");
    unsetenv("TORVIK_WIIMOTE_LOG");
  }
  std::string AnnounceOutput() {
    testing::internal::CaptureStderr();
    TorvikWiimote::Announce();
    return testing::internal::GetCapturedStderr();
  }
};

// Offline, a real remote takes channel 0 away from the virtual one, but a replay gives it back.
// Online, channels 0 and 1 are both virtual even with a real remote connected, since each player
// has one.
TEST_F(RemoteChannelsTest, ChannelsServedOfflineOnlineAndOnReplay) {
  struct Case {
    bool online, replaying, realRemote;
    bool served[4];
  };
  const Case cases[] = {
      {false, false, false, {true, false, false, false}},
      {false, false, true, {false, false, false, false}},
      {false, true, true, {true, false, false, false}},
      {true, false, true, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    HostState().online = c.online;
    HostState().replaying = c.replaying;
    HostState().realRemote = c.realRemote;
    for (uint32_t channel = 0; channel < 4; ++channel) {
      EXPECT_EQ(TorvikWiimote::VirtualRemoteActive(channel), c.served[channel])
          << c.online << c.replaying << c.realRemote << " channel " << channel;
    }
  }
}

TEST_F(RemoteChannelsTest, RecordingWithARealRemoteOnChannelZeroIsAnError) {
  HostState().recording = true;
  EXPECT_TRUE(TorvikWiimote::VirtualRemoteActive(0));
  HostState().realRemote = true;
  // Caught by hand instead of with EXPECT_THROW because the message is compared too; FAIL covers
  // the case where nothing is thrown.
  try {
    TorvikWiimote::VirtualRemoteActive(0);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Motion recording currently supports the virtual remote only");
  }
}

TEST_F(RemoteChannelsTest, TheBannerIsPrintedOnceWithTheConventions) {
  setenv("TORVIK_MPLS_SIGNS", "-1,0.5,2", 1);
  setenv("TORVIK_MPLS_DIRSIGN", "-3", 1);
  setenv("TORVIK_WIIMOTE_LOG", "", 1);
  TorvikWiimote::Remote other;
  // Another remote is made current so that the checks below can show where the conventions go:
  // into g_local, with the current remote left as it was.
  const TorvikWiimote::ScopedCurrentRemote current(other);
  EXPECT_EQ(AnnounceOutput(),
            "[wiimote] virtual Wii Remote + MotionPlus on channel 0 (keyboard/mouse or DualSense)\n"
            "[wiimote]   pointer: mouse | A: left click / Z | B: right click / X | 1 / 2: 1 / 2\n"
            "[wiimote]   +: Enter / = | -: Backspace / - | Home: H | D-pad: arrows / WASD\n"
            "[wiimote]   tilt (MotionPlus): hold Left Shift or middle mouse and move the mouse, wheel rolls\n"
            "[wiimote]   shake: Space | recenter: R\n");
  EXPECT_EQ(Local().motionPlusSigns, (std::array<double, 3>{-1.0, 0.5, 2.0}));
  // Only the sign of the direction value counts, so -3 becomes -1, while the three axis signs are
  // kept as given, 0.5 and 2 included.
  EXPECT_EQ(Local().motionPlusDirectionSign, -1.0);
  EXPECT_TRUE(Local().log);
  EXPECT_EQ(other.motionPlusSigns, (std::array<double, 3>{1.0, 1.0, 1.0}));  // only g_local
  EXPECT_EQ(TorvikWiimote::g_currentRemote, &other);
  EXPECT_EQ(AnnounceOutput(), "");
}

// A list with two numbers, words in place of numbers and a direction of 0 are all refused. Nothing
// is applied in part: the -1 in "1,-1" does not reach the second axis.
TEST_F(RemoteChannelsTest, MalformedConventionsKeepTheDefaults) {
  struct Case {
    const char* signs;
    const char* direction;
  };
  const Case cases[] = {{"1,-1", "0"}, {"a,b,c", "text"}};
  for (const Case& c : cases) {
    setenv("TORVIK_MPLS_SIGNS", c.signs, 1);
    setenv("TORVIK_MPLS_DIRSIGN", c.direction, 1);
    // Captured and dropped, to keep whatever the loader prints out of the test log.
    testing::internal::CaptureStderr();
    TorvikWiimote::LoadConventions();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Local().motionPlusSigns, (std::array<double, 3>{1.0, 1.0, 1.0})) << c.signs;
    EXPECT_EQ(Local().motionPlusDirectionSign, 1.0) << c.direction;
  }
}

// The name follows a fixed precedence: playback, then a real remote, then a DualSense, then
// keyboard and mouse. The cursor is hidden just while the mouse is the pointer and input is not
// blocked.
TEST_F(RemoteChannelsTest, InputNameAndCursor) {
  EXPECT_STREQ(TorvikWiimote::ActiveInputName(), "Keyboard and mouse");
  EXPECT_TRUE(TorvikWiimote::CursorShouldHide());
  HostState().inputBlocked = true;
  EXPECT_FALSE(TorvikWiimote::CursorShouldHide());
  HostState().inputBlocked = false;

  FakeWiimoteHost::ConnectDualSense(3);
  EXPECT_STREQ(TorvikWiimote::ActiveInputName(), "DualSense gyro");
  EXPECT_FALSE(TorvikWiimote::CursorShouldHide());
  HostState().type = tessera::sdl::GamepadType::Ps4;  // not a DualSense
  EXPECT_STREQ(TorvikWiimote::ActiveInputName(), "Keyboard and mouse");

  HostState().realRemote = true;
  EXPECT_STREQ(TorvikWiimote::ActiveInputName(), "Wii Remote (Bluetooth)");
  EXPECT_FALSE(TorvikWiimote::CursorShouldHide());
  // The real remote is still set here, so this shows that playback wins over it.
  HostState().replaying = true;
  EXPECT_STREQ(TorvikWiimote::ActiveInputName(), "Motion input playback");
}
}  // namespace
