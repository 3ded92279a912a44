// The overlay drawn into a headless Dear ImGui context: its windows by their titles, and a click in a menu that
// reaches Config.toml.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "config/runtime_config_file.h"
#include "hle/overlay/controller_page.h"
#include "hle/overlay/overlay_frame.h"
#include "hle/overlay/overlay_menus.h"
#include "hle/overlay/overlay_settings.h"
#include "hle/overlay/rebind.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/pad/input_bindings.h"
#include "hle/pad/pad_input.h"
#include "support/game_input_flow.h"
#include "support/headless_imgui.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"

namespace {
using namespace settings_overlay;

// Draws the overlay's pages in a Dear ImGui context without a window or GPU and looks at ImGui's
// own window and popup state afterwards. Each test passes its drawing code to Frame, which sets
// the mouse, opens a frame, runs the code and renders. State carries over from one frame to the
// next, so a click or a newly shown window takes several frames to be seen. The fixture makes a
// new context and a temporary Config.toml for each test and resets the overlay's globals.
class OverlayImGui : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = test_support::CreateHeadlessImGui(ImVec2(1280.0f, 720.0f));
    RuntimeConfigFile::EnsureConfigFile();
    g_topBarVisible = false;
    g_exitPromptOpen = false;
  }
  void TearDown() override {
    g_topBarVisible = false;
    g_exitPromptOpen = false;
    g_forceAspect169 = false;
    ImGui::DestroyContext(context_);
    // The next test starts with the game's input flowing.
    test_support::LetGameInputFlow();
  }

  // One frame with the mouse where it is asked to be.
  template <typename Body>
  void Frame(Body body, ImVec2 mouse = ImVec2(-1.0f, -1.0f), bool down = false) {
    // ImGui reads the mouse state in NewFrame, so it has to be set before that call. The default
    // position (-1, -1) lies outside the windows and hovers nothing.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    body();
    ImGui::Render();
  }
  static bool Shown(const char* title) {
    ImGuiWindow* window = ImGui::FindWindowByName(title);
    // A window stays findable after it is no longer drawn, so existence alone proves little.
    // NewFrame copies Active into WasActive, so the flag tells of the frame before the last one,
    // which is why the tests draw two frames before asking.
    return window != nullptr && window->WasActive;
  }
  std::string File() const { return userData_.SettledConfigText(); }

  test_support::TempFolder temp_;
  test_support::ScopedUserData userData_{temp_.path()};
  ImGuiContext* context_ = nullptr;
};

TEST_F(OverlayImGui, F10BringsUpTheMenuBarAndItsHint) {
  // As at load: the start-up screen covers everything until start-up resets it.
  g_strapInputAccepted = false;
  g_startupDismissFrame = ~uint64_t{0};
  Frame([] { Draw(); });
  Frame([] { Draw(); });
  EXPECT_TRUE(Shown("Lanternfall Startup"));
  EXPECT_FALSE(Shown("Settings input hint"));

  // With the state reset, the next Draw sees an empty shader queue and lets the start-up screen
  // go.
  ResetStartupState();

  TesseraEvent events[2] = {};
  events[0].kind = TESSERA_SDL_EVENT;
  events[0].sdl.type = SDL_KEYDOWN;
  events[0].sdl.key.keysym.scancode = SDL_SCANCODE_F10;
  HandleEvents(events);
  ASSERT_TRUE(g_topBarVisible);
  Frame([] { Draw(); });
  Frame([] { Draw(); });
  EXPECT_TRUE(Shown("Settings input hint"));
  EXPECT_TRUE(Shown("##MainMenuBar"));
  EXPECT_FALSE(Shown("Lanternfall Startup")) << "the headless renderer's queue is empty";
  EXPECT_TRUE(InputBlockedNow());

  g_exitPromptOpen = true;
  Frame([] { Draw(); });
  Frame([] { Draw(); });
  EXPECT_TRUE(ImGui::FindWindowByName("Exit") != nullptr);
}

TEST_F(OverlayImGui, AClickOnAGraphicsCheckboxIsWrittenToTheFile) {
  g_forceAspect169 = false;
  // Placed at the origin without a title bar, so the first item's position follows from the
  // style's padding alone.
  const auto body = [] {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::Begin("Graphics test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    DrawGraphicsSettings();
    ImGui::End();
  };
  // The first item, "Force 16:9", sits at the window padding.
  const ImGuiStyle& style = ImGui::GetStyle();
  // A checkbox is a square of the font size plus the frame padding on both sides, and this is half
  // of it. With a 13 pixel font, frame padding 3 and window padding 8, the square is 19 wide and
  // its middle lies at 8 + 9.5 = 17.5.
  const float half = ImGui::GetFontSize() / 2.0f + style.FramePadding.y;
  const ImVec2 box(style.WindowPadding.x + half, style.WindowPadding.y + half);
  // One frame lays the window out, the second hovers the box, the third presses and the fourth
  // releases. A checkbox toggles on the release over the item that was pressed, so no frame can be
  // dropped.
  Frame(body);
  Frame(body, box);
  Frame(body, box, true);
  Frame(body, box, false);
  EXPECT_TRUE(g_forceAspect169);
  // The change has to reach three places: the overlay's global, the configuration record in memory
  // and the file.
  EXPECT_EQ(RuntimeConfigFile::Get().force_16_9, true);
  EXPECT_NE(File().find("force_16_9 = true\n"), std::string::npos) << File();
}

TEST_F(OverlayImGui, TheAudioAndControllerPagesAndTheCapturePromptDraw) {
  const auto body = [] {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::Begin("Pages test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    DrawAudioSettings();
    DrawControllerSettings();
    ImGui::End();
  };
  Frame(body);
  BeginRebind(RebindKind::MuteHotkey, 0, "Mute shortcut", false);
  Frame(body);
  Frame(body);
  EXPECT_TRUE(g_rebind.active);
  // With AnyPopupId, IsPopupOpen ignores the name and reports whichever popup is open. Between
  // frames there is no current window from which the name's ID could be made.
  EXPECT_TRUE(ImGui::IsPopupOpen("Rebind input", ImGuiPopupFlags_AnyPopupId));
  // The prompt follows g_rebind.active, so one more frame is enough to close it.
  g_rebind.active = false;
  Frame(body);
  EXPECT_FALSE(ImGui::IsPopupOpen("Rebind input", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(OverlayImGui, TheAudioLabelKeepsItsIdentity) {
  g_audioMuted = false;
  g_audioVolumePercent = 80;
  // ImGui shows the text before "###" but makes the ID only from that mark on, so the menu stays
  // the same item, and stays open, while the volume or mute text changes.
  EXPECT_STREQ(AudioMenuLabel(), "Audio: 80%###AudioSettingsMenu");
  g_audioMuted = true;
  EXPECT_STREQ(AudioMenuLabel(), "Audio: Muted###AudioSettingsMenu");
  g_audioMuted = false;
}
}  // namespace
