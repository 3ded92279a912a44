// The overlay's hotkeys and start-up state: Escape's cycle, F10, the mute shortcut, a running capture and the
// start-up screen's rules.
#include <gtest/gtest.h>

#include "config/runtime_config_file.h"
#include "hle/overlay/overlay_frame.h"
#include "hle/overlay/overlay_settings.h"
#include "hle/overlay/rebind.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/pad/input_bindings.h"
#include "hle/pad/pad_input.h"
#include "support/game_input_flow.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"

namespace {
using namespace settings_overlay;

// Feeds hand-built key events to HandleEvents and checks how the overlay's global flags, the input
// block and the settled Config.toml text change. The fixture resets those globals around each
// test, since they outlive it, and points the user data at a temporary folder. The start-up tests
// need no fixture: they pass their own times and queue lengths to StepBootShaders. The last test
// checks the texts built from shader counts and present timings.
class OverlayEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    RuntimeConfigFile::EnsureConfigFile();
    g_topBarVisible = false;
    g_exitPromptOpen = false;
    g_rebind = RebindState{};
    g_muteHotkey = kDefaultMuteHotkey;
    g_audioMuted = false;
  }
  void TearDown() override {
    g_topBarVisible = false;
    g_exitPromptOpen = false;
    g_rebind = RebindState{};
    // The next test starts with the game's input flowing.
    test_support::LetGameInputFlow();
  }

  // One key press (or, with repeat, an auto-repeat) through the event handler.
  static void Press(int32_t scancode, bool repeat = false) {
    // HandleEvents gets no count, so the TESSERA_NONE entry after the key press marks the end of
    // the array.
    TesseraEvent events[2] = {};
    events[0].kind = TESSERA_SDL_EVENT;
    events[0].sdl.type = SDL_KEYDOWN;
    events[0].sdl.key.repeat = repeat ? 1 : 0;
    events[0].sdl.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    events[1].kind = TESSERA_NONE;
    HandleEvents(events);
  }
  std::string File() const { return userData_.SettledConfigText(); }

  test_support::TempFolder temp_;
  // Built from temp_'s path, so temp_ has to stay declared above it; it is also destroyed first,
  // while the folder still exists.
  test_support::ScopedUserData userData_{temp_.path()};
};

TEST_F(OverlayEvents, EscapeHidesTheOverlayThenAsksThenCloses) {
  Press(kToggleScancode);
  ASSERT_TRUE(g_topBarVisible);
  Press(kEscapeScancode);
  EXPECT_FALSE(g_topBarVisible);
  EXPECT_FALSE(g_exitPromptOpen);
  Press(kEscapeScancode);
  EXPECT_TRUE(g_exitPromptOpen);
  EXPECT_TRUE(InputBlockedNow());
  Press(kEscapeScancode);
  EXPECT_FALSE(g_exitPromptOpen);
  // The prompt is closed here and the top bar hidden, the state in which a real Escape opens the
  // prompt, so a repeat taken for a press would show.
  Press(kEscapeScancode, true);
  EXPECT_FALSE(g_exitPromptOpen) << "an auto-repeat is no key press";
}

TEST_F(OverlayEvents, F10TogglesAndTheMuteShortcutWritesTheSetting) {
  // An empty queue on the first step ends the start-up screen, so the changes of InputBlocked
  // below come from the top bar alone.
  ResetStartupState();
  StepBootShaders(SteadyClock::now(), 0);
  EXPECT_FALSE(InputBindings::InputBlocked());
  Press(kToggleScancode);
  EXPECT_TRUE(g_topBarVisible);
  EXPECT_TRUE(InputBindings::InputBlocked()) << "the virtual remote's reads are withheld";
  Press(kToggleScancode);
  EXPECT_FALSE(g_topBarVisible);
  EXPECT_FALSE(InputBindings::InputBlocked());
  Press(kDefaultMuteHotkey);
  EXPECT_TRUE(g_audioMuted);
  EXPECT_NE(File().find("muted = true\n"), std::string::npos) << File();
  Press(kDefaultMuteHotkey);
  EXPECT_FALSE(g_audioMuted);
  EXPECT_NE(File().find("muted = false\n"), std::string::npos) << File();
  // -1 stands for no shortcut, so the default key no longer toggles anything.
  g_muteHotkey = -1;
  Press(kDefaultMuteHotkey);
  EXPECT_FALSE(g_audioMuted) << "no shortcut";
}

TEST_F(OverlayEvents, DuringACaptureOnlyBackspaceAndDeleteAct) {
  BeginRebind(RebindKind::MuteHotkey, 0, "Mute shortcut", false);
  EXPECT_TRUE(InputBlockedNow());
  // These three keys would otherwise open the top bar, ask about the exit and mute; while the
  // capture runs they neither do that nor end it.
  Press(kToggleScancode);
  Press(kEscapeScancode);
  Press(kDefaultMuteHotkey);
  EXPECT_FALSE(g_topBarVisible);
  EXPECT_FALSE(g_exitPromptOpen);
  EXPECT_FALSE(g_audioMuted);
  EXPECT_TRUE(g_rebind.active);
  // Delete ends the capture and stores the unmapped value, in the global and in the file at once.
  Press(kDeleteScancode);
  EXPECT_FALSE(g_rebind.active);
  EXPECT_EQ(g_muteHotkey, -1);
  EXPECT_NE(File().find("mute_key = -1\n"), std::string::npos) << File();
}

TEST_F(OverlayEvents, CaptureTextsAndClearValues) {
  // The clear value depends on the kind: keys clear to -1, and -2 given to a key would mean the
  // left mouse button, as the names below show.
  EXPECT_EQ(RebindClearValue(RebindKind::ControllerButton), -2);
  EXPECT_EQ(RebindClearValue(RebindKind::KeyAxis), -1);
  EXPECT_STREQ(RebindInstruction(RebindKind::MuteHotkey), "Press a keyboard key.");
  EXPECT_STREQ(RebindInstruction(RebindKind::KeyButton), "Press a keyboard key or click a mouse button.");
  // Codes from -2 down to -6 are mouse buttons and 0 to 511 are SDL scancodes, so -7 and 512 lie
  // just outside the two ranges.
  EXPECT_EQ(KeyDisplayName(-1), "Unmapped");
  EXPECT_EQ(KeyDisplayName(-2), "Mouse left");
  EXPECT_EQ(KeyDisplayName(-6), "Mouse side 2");
  EXPECT_EQ(KeyDisplayName(-7), "Unknown");
  EXPECT_EQ(KeyDisplayName(512), "Unknown");
  EXPECT_EQ(KeyDisplayName(41), "Escape");
  // Time left is rounded up to whole seconds, so 9001 ms reads as 10, and a deadline already past
  // reads as 0 rather than a negative number.
  EXPECT_EQ(RebindCountdown(std::chrono::milliseconds(9001)), "Unmapped in 10 seconds");
  EXPECT_EQ(RebindCountdown(std::chrono::milliseconds(-5)), "Unmapped in 0 seconds");
}

TEST(OverlayStartup, TheScreenWaitsForTheQueueToDrainOrForThreeMinutes) {
  ResetStartupState();
  EXPECT_TRUE(StartupScreenVisible());
  // The later times are computed from this one and passed in, so three minutes go by without any
  // waiting.
  const SteadyClock::time_point start = SteadyClock::now();
  StepBootShaders(start, 50);
  EXPECT_FALSE(g_bootShaderNotice) << "a short queue shows only the name";
  StepBootShaders(start + std::chrono::seconds(180), 101);
  EXPECT_TRUE(g_bootShaderNotice);
  EXPECT_TRUE(StartupScreenVisible()) << "180 s are not yet past";
  // The queue still holds 101 entries, so here only the elapsed time ends the screen: 180 s is not
  // enough, 181 s is.
  StepBootShaders(start + std::chrono::seconds(181), 101);
  EXPECT_FALSE(StartupScreenVisible());
  NotifyStrapInputAccepted();
  EXPECT_EQ(g_startupDismissFrame, 0u) << "the strap was already accepted";
  EXPECT_EQ(StrapScene__CheckInput_Skip(), 1);

  ResetStartupState();
  // An empty queue ends the screen on the very first step, whatever the time.
  StepBootShaders(SteadyClock::now(), 0);
  EXPECT_FALSE(StartupScreenVisible());
}

TEST(OverlayCorners, TextsOfTheShaderAndFpsCorners) {
  EXPECT_EQ(ShaderCompilationText(1), "1 shader compiling");
  EXPECT_EQ(ShaderCompilationText(7), "7 shaders compiling");
  TesseraPresentTiming timing{};
  // A zeroed timing has no presents to measure yet, so a placeholder stands in for the rate.
  EXPECT_EQ(FpsOverlayLines(timing).fps, "FPS: --");
  timing.totalPresents = 60;
  timing.presentsPerSecond = 60.0;
  // 57 / 60 is 0.95, the limit itself, which still gives an empty motion line.
  timing.producedFramesPerSecond = 57.0;
  EXPECT_EQ(FpsOverlayLines(timing).fps, "FPS: 60.0");
  EXPECT_EQ(FpsOverlayLines(timing).motion, "") << "exactly 95 % keeps up";
  // 30.25 is exact in binary, so printing one decimal meets a tie, which goes to the even digit:
  // 30.2, not 30.3.
  timing.producedFramesPerSecond = 30.25;
  EXPECT_EQ(FpsOverlayLines(timing).motion, "Motion: 30.2");
}
}  // namespace
