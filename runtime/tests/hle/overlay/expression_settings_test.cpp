// The expressions section of the GameCube port page in a headless Dear ImGui context: a field committed with
// Enter reaches Config.toml, a bad expression keeps its text and shows its error, and the import button reads a
// hand-written "GCPadNew.ini".
#include "hle/overlay/expression_settings.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "config/runtime_config_file.h"
#include "hle/overlay/controller_page.h"
#include "hle/pad/input_bindings.h"
#include "support/headless_imgui.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"

namespace {
using namespace settings_overlay;

// Draws the expressions section frame by frame, with mouse and keyboard state set by hand, and
// checks the editor's buffers, the live bindings and the stored config. Locate finds a widget by
// its computed identity, and Click, Type and PressEnter then act at that place over several
// frames. The editor state, the bindings and the selected port are global, so the fixture resets
// them around a test. This value is the index in the key array that stands for Enter.
constexpr int kEnterKey = 13;
constexpr const char* kWindow = "Expressions test";

class ExpressionSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display is 2000 high so that the auto-sized window can show its rows without scrolling;
    // Locate looks at window positions only and does not scroll.
    context_ = test_support::CreateHeadlessImGui(ImVec2(1280.0f, 2000.0f));
    // Dear ImGui finds Enter through this map, so PressEnter has to set the same index in
    // KeysDown.
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnterKey;
    RuntimeConfigFile::EnsureConfigFile();
    g_controllerPort = 0;
    Expressions() = ExpressionEditor{};
    // The window exists, sized, before identities and places are looked up.
    Frame();
    Frame();
  }
  void TearDown() override {
    std::string error;
    // Clears port 1's expressions, which live outside the fixture and would otherwise show up in
    // the next test's buffers.
    for (uint32_t control = 0; control < InputBindings::kControlCount; ++control) {
      InputBindings::SetExpression(0, control, "", error);
    }
    Expressions() = ExpressionEditor{};
    ImGui::DestroyContext(context_);
  }

  // The mouse state has to be set before NewFrame, which reads it for the whole frame. The default
  // position is outside the window, so nothing is hovered.
  void Frame(ImVec2 mouse = ImVec2(-1.0f, -1.0f), bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::Begin(kWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    DrawExpressionSettings();
    ImGui::End();
    ImGui::Render();
  }
  // Hover, press and release take a frame each, because widgets react to changes between frames. A
  // press and release within one frame would go unnoticed.
  void Click(ImVec2 at) {
    Frame(at);
    Frame(at, true);
    Frame(at, false);
  }
  // The key is released in a second frame, so that the next call counts as a new press and not as
  // a key held down.
  void PressEnter(ImVec2 at) {
    ImGui::GetIO().KeysDown[kEnterKey] = true;
    Frame(at);
    ImGui::GetIO().KeysDown[kEnterKey] = false;
    Frame(at);
  }

  static ImGuiID WindowId() { return ImGui::FindWindowByName(kWindow)->ID; }
  // The identity of a control's field: its row's number, then its label.
  static ImGuiID FieldId(uint32_t control) {
    // Repeats the identity that the drawing code builds: the window's seed, then the row number
    // 2000 + control, then the label. If the section changes its row numbers or labels, this has
    // to follow.
    const int row = 2000 + static_cast<int>(control);
    const ImGuiID rowSeed = ImHashData(&row, sizeof(row), WindowId());
    return ImHashStr(InputBindings::kControls[control].label, 0, rowSeed);
  }
  static ImGuiID ButtonId(const char* label) { return ImHashStr(label, 0, WindowId()); }

  // Moves the mouse down the left edge of the window until the item is under it.
  ImVec2 Locate(ImGuiID id) {
    const ImGuiWindow* window = ImGui::FindWindowByName(kWindow);
    // Each position costs a full frame, because the hovered item is known only after the widgets
    // are drawn. Steps of 2 pixels are small enough not to jump over a row.
    for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 2.0f) {
      const ImVec2 at(window->Pos.x + 30.0f, y);
      Frame(at);
      if (ImGui::GetCurrentContext()->HoveredId == id) return at;
    }
    ADD_FAILURE() << "item not found";
    return ImVec2(-1.0f, -1.0f);
  }
  // The click gives the field the focus, the queued characters are taken in by the next frame, and
  // Enter then commits them. Text typed without focus would go nowhere.
  void Type(uint32_t control, const char* text) {
    const ImVec2 at = Locate(FieldId(control));
    Click(at);
    ImGui::GetIO().AddInputCharactersUTF8(text);
    Frame(at);
    PressEnter(at);
  }
  RuntimeUserConfig Stored() const { return RuntimeConfigFile::LoadConfigFileAt(userData_.SettledConfigFile()); }

  test_support::TempFolder temp_;
  // The members are built in this order, and both this one and xdg_ take their paths from temp_,
  // so temp_ has to stay first.
  test_support::ScopedUserData userData_{temp_.path()};
  test_support::ScopedEnvironment xdg_{"XDG_CONFIG_HOME", (temp_ / "xdg").string()};
  ImGuiContext* context_ = nullptr;
};

TEST_F(ExpressionSettingsTest, EnterCommitsTheFieldToTheBindingsAndTheFile) {
  Type(0, "south | `Button X`");
  EXPECT_EQ(InputBindings::GetExpression(0, 0), "south | `Button X`");
  EXPECT_EQ(Stored().expressions["expr_1_buttons_a"], "south | `Button X`");
  EXPECT_EQ(Expressions().errors[0], "");
}

TEST_F(ExpressionSettingsTest, ARejectedExpressionKeepsItsTextAndShowsTheError) {
  Type(1, "`Button B");
  // A refused commit touches only the editor: the message and the typed text stay there, while the
  // bindings and the file have no trace of it.
  EXPECT_EQ(Expressions().errors[1], "unterminated ` in expression");
  EXPECT_EQ(Expressions().buffers[1], "`Button B") << "the typed text stays in the field";
  EXPECT_EQ(InputBindings::GetExpression(0, 1), "") << "the binding is unchanged";
  EXPECT_EQ(Stored().expressions.count("expr_1_buttons_b"), 0u);

  // Another port's buffers come from its own bindings, with no errors carried over.
  g_controllerPort = 1;
  // Changing the port number does nothing by itself; drawing the next frame notices the change and
  // reloads the buffers.
  Frame();
  EXPECT_EQ(Expressions().buffers[1], "");
  EXPECT_EQ(Expressions().errors[1], "");
}

TEST_F(ExpressionSettingsTest, TheImportButtonFillsThePortFromTheEmulatorsFile) {
  const ImVec2 button = Locate(ButtonId("Import from Dolphin"));
  Click(button);
  EXPECT_FALSE(Expressions().importStatus.empty()) << "no file yet: its error is shown";
  EXPECT_EQ(InputBindings::GetExpression(0, 0), "");

  // Three lines of the first section name controls: A and D-Pad/Up can be imported, and the stick
  // axis is skipped, which gives the 2 and 1 in the status. The second section's button is in
  // neither count.
  test_support::WriteFile(temp_ / "xdg" / "dolphin-emu" / "GCPadNew.ini",
                          "[GCPad1]\n"
                          "Device = SDL/0/Test Pad\n"
                          "Buttons/A = `Button A`\n"
                          "D-Pad/Up = `Pad N`\n"
                          "Main Stick/Up = `Axis Y-`\n"
                          "[GCPad2]\n"
                          "Buttons/B = `Button B`\n");
  // Text that was never committed, in a field the file does not mention. Its disappearance shows
  // that the import reloads all the buffers and not just the imported ones.
  Expressions().buffers[5] = "typed but not committed";
  Click(button);
  EXPECT_EQ(Expressions().importStatus,
            "Imported 2 controls from SDL/0/Test Pad; skipped 1 (stick axes and unsupported inputs keep their "
            "existing mapping)");
  // The import changes the bindings at once, but the buffers are checked only after another frame
  // has drawn the section from them.
  Frame();
  EXPECT_EQ(Expressions().buffers[0], "`Button A`");
  EXPECT_EQ(Expressions().buffers[6], "`Pad N`");
  EXPECT_EQ(Expressions().buffers[1], "") << "pad 2's section is not read for port 1";
  EXPECT_EQ(Expressions().buffers[5], "") << "the buffers reload from the bindings";
  const RuntimeUserConfig stored = Stored();
  EXPECT_EQ(stored.expressions.at("expr_1_buttons_a"), "`Button A`");
  EXPECT_EQ(stored.expressions.at("expr_1_d_pad_up"), "`Pad N`");
}
}  // namespace
