// The [controller] button texts applied to a virtual gamepad's port, and a completed controller capture written
// back as a binding text.
#include <gtest/gtest.h>

#include <memory>

#include "config/runtime_config_file.h"
#include "hle/overlay/controller_names.h"
#include "hle/overlay/controller_page.h"
#include "hle/overlay/rebind.h"
#include "hle/pad/pad_input.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"
#include "tessera/core/config.h"
#include "tessera/tests/virtual_gamepad.h"

namespace {
using namespace settings_overlay;
using tessera::testing::VirtualGamepad;
namespace input = tessera::input;

// Attaches a virtual gamepad, puts binding texts into the global runtime config or completes a
// capture, then reads the port's mapping tables and the written config file. Texts flow one way
// through ApplyConfiguredMappings, and captured codes flow the other way through BeginRebind and
// CompleteRebind. The config, the port state and the config directory are process-wide, so SetUp
// saves what it replaces and TearDown restores it. The gamepad must be added and updated before a
// test uses port 0.
class ConfiguredMappings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }

  void SetUp() override {
    // The config directory is a bare character pointer, so its text is held in a member that
    // outlives the test body. TearDown puts the old pointer back before that member is destroyed.
    folderText_ = temp_.path().string();
    saved_ = tessera::g_config.configDirectory;
    tessera::g_config.configDirectory = folderText_.c_str();
    input::forget_port_preferences();
    RuntimeConfigFile::EnsureConfigFile();
    savedBindings_ = RuntimeConfigFile::Get().button_bindings;
    pad_ = std::make_unique<VirtualGamepad>("Overlay Mapping Test", 0x045E, 0x02A1);
    input::add_controller(pad_->id());
    VirtualGamepad::Update();
    g_controllerPort = 0;
  }
  void TearDown() override {
    input::remove_controller(pad_->id());
    pad_.reset();
    RuntimeConfigFile::Get().button_bindings = savedBindings_;
    ResetConfiguredControllerIndices();
    tessera::g_config.configDirectory = saved_;
    input::forget_port_preferences();
  }

  // Gives 0xDEAD for a button with no entry. No expected code has that value, so a missing mapping
  // cannot pass for an unmapped or disabled one.
  static uint32_t Code(const PADButtonMapping* table, uint32_t count, uint16_t button) {
    for (uint32_t i = 0; i < count; ++i) {
      if (table[i].padButton == button) return table[i].nativeButton;
    }
    return 0xDEADu;
  }
  static uint32_t Primary(uint16_t button) {
    uint32_t count = 0;
    const PADButtonMapping* table = PADGetButtonMappings(0, &count);
    return table == nullptr ? 0xDEADu : Code(table, count, button);
  }
  static uint32_t Secondary(uint16_t button) {
    uint32_t count = 0;
    const PADButtonMapping* table = PADGetAltButtonMappings(0, &count);
    return table == nullptr ? 0xDEADu : Code(table, count, button);
  }
  std::string File() const { return userData_.SettledConfigText(); }

  test_support::TempFolder temp_;
  // Built from temp_'s path, so it must stay declared after temp_; it is then also destroyed
  // before the folder.
  test_support::ScopedUserData userData_{temp_.path()};
  std::string folderText_;
  const char* saved_ = nullptr;
  std::array<std::optional<std::string>, 12> savedBindings_;
  std::unique_ptr<VirtualGamepad> pad_;
};

TEST_F(ConfiguredMappings, TextsApplyToTheChangedPortAndUnknownNamesAreReportedOnce) {
  ASSERT_GE(PADGetIndexForPort(0), 0);
  // Read before any text is applied, as the unknown name for B must leave exactly this value in
  // place.
  const uint32_t defaultB = Primary(0x200);
  auto& bindings = RuntimeConfigFile::Get().button_bindings;
  bindings[0] = "east, south";           // a
  bindings[1] = "Nonsense";              // b
  bindings[2] = "left_trigger@30,";      // x
  bindings[3] = "north,not_a_button";    // y
  // Makes port 0 count as changed, so that the first call below applies the texts and the second
  // has nothing to do.
  ResetConfiguredControllerIndices();
  testing::internal::CaptureStderr();
  ApplyConfiguredMappings();
  ApplyConfiguredMappings();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Primary(0x100), 1u);
  EXPECT_EQ(Secondary(0x100), 0u);
  EXPECT_EQ(Primary(0x200), defaultB) << "an unknown primary leaves the mapping";
  EXPECT_EQ(Primary(0x400), ControllerNames::AxisCode(4, false, 30));
  // The empty part after the comma in "left_trigger@30," means no secondary input, and it is not
  // reported as an unknown name.
  EXPECT_EQ(Secondary(0x400), 0xFFFFFFFFu);
  // The two halves of a text are judged separately: north is applied as 3 even though the
  // secondary name beside it is unknown.
  EXPECT_EQ(Primary(0x800), 3u);
  EXPECT_EQ(Secondary(0x800), 0xFFFFFFFFu);
  EXPECT_EQ(errors,
            "[runtime-config] Unknown controller.b button 'Nonsense'\n"
            "[runtime-config] Unknown controller.y secondary button 'not_a_button'\n")
      << "the second call finds the port unchanged";
}

TEST_F(ConfiguredMappings, ACapturedTriggerAndATimeOutAreWrittenAsTexts) {
  BeginRebind(RebindKind::ControllerButton, 0x100, "A", false);
  ASSERT_TRUE(g_rebind.gamepadId.has_value());
  // No threshold is given here, so the code carries the default of 50, which is why the file says
  // "@50".
  CompleteRebind(static_cast<int32_t>(ControllerNames::AxisCode(5, false)));
  EXPECT_FALSE(g_rebind.active);
  EXPECT_EQ(Primary(0x100), ControllerNames::AxisCode(5, false));
  EXPECT_NE(File().find("a = \"right_trigger@50\"\n"), std::string::npos) << File();

  BeginRebind(RebindKind::ControllerButton, 0x100, "A", true);
  // Code 0 is south, a real input and not an empty value. The last argument of BeginRebind chose
  // the secondary slot, so the primary trigger stays in the text.
  CompleteRebind(0);
  EXPECT_NE(File().find("a = \"right_trigger@50,south\"\n"), std::string::npos) << File();

  BeginRebind(RebindKind::ControllerButton, 0x100, "A", false);
  // Clearing the primary writes "disabled" in its place, which keeps south in the second position.
  CompleteRebind(RebindClearValue(RebindKind::ControllerButton));
  EXPECT_NE(File().find("a = \"disabled,south\"\n"), std::string::npos) << File();
}

TEST_F(ConfiguredMappings, ACaptureOfAnotherGamepadChangesNothing) {
  BeginRebind(RebindKind::ControllerButton, 0x200, "B", false);
  const uint32_t before = Primary(0x200);
  input::remove_controller(pad_->id());
  pad_.reset();
  // The new gamepad has the same name and ids as the old one, so the capture can be refused only
  // by telling the two devices themselves apart.
  pad_ = std::make_unique<VirtualGamepad>("Overlay Mapping Test", 0x045E, 0x02A1);
  input::add_controller(pad_->id());
  VirtualGamepad::Update();
  // 3 is north, a valid code, so an unchanged mapping is due to the swapped gamepad and not to a
  // bad value.
  CompleteRebind(3);
  EXPECT_FALSE(g_rebind.active);
  EXPECT_EQ(Primary(0x200), before) << "the port's gamepad is not the one the capture started with";
  EXPECT_EQ(File().find("b = "), std::string::npos) << File();
}
}  // namespace
