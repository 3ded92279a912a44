// Pad bindings over an SDL virtual gamepad on port 0: expressions merged into the pad records, blocked input,
// the configuration keys, and the expression texts kept in a temporary Config.toml.
#include "hle/pad/input_bindings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/runtime_config_file.h"
#include "hle/pad/input_lookup.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"
#include "tessera/tests/virtual_gamepad.h"

namespace {
using tessera::testing::VirtualGamepad;
namespace input = tessera::input;

// Control indexes as SetExpression takes them. 10 is the digital L press, while 13 is the analog
// value of R, a separate control.
constexpr uint32_t kA = 0, kB = 1, kTriggerL = 10, kRAnalog = 13;

// The record of an empty port. Apply skips a port whose err is -1, so tests set err to 0 on the
// ports they want evaluated.
PADStatus NoController() {
  PADStatus record{};
  record.err = -1;
  return record;
}

// Fixture with one virtual gamepad on port 0 and pad records for all ports. A test binds
// expressions, moves the virtual controls and calls Apply, which merges the bindings into status_.
class InputBindingsTest : public ::testing::Test {
 protected:
  // The virtual gamepad needs SDL's controller subsystem, which is started once for the whole
  // suite.
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void SetUp() override {
    RuntimeConfigFile::EnsureConfigFile();
    pad_ = std::make_unique<VirtualGamepad>("Bindings Test Pad", 0x045E, 0x0291);
    // The gamepad has to exist before its id can be registered, and it is registered before a test
    // reads port 0.
    input::add_controller(pad_->id());
    for (PADStatus& record : status_) record = NoController();
    status_[0].err = 0;
  }
  void TearDown() override {
    // The block flag and the expressions are static state and would leak into the next test. All
    // ports are cleared because the reload test also fills port 1.
    InputBindings::SetInputBlocked(false);
    std::string error;
    for (uint32_t port = 0; port < kPadPorts; ++port) {
      for (uint32_t control = 0; control < InputBindings::kControlCount; ++control) {
        InputBindings::SetExpression(port, control, "", error);
      }
    }
    // Has to come before pad_ is destroyed, which happens with the fixture after TearDown, because
    // the id is read from it.
    input::remove_controller(pad_->id());
  }
  // Returns void because ASSERT_TRUE needs that. A failure leaves this helper but not the test
  // that called it.
  void Bind(uint32_t control, const std::string& text) {
    std::string error;
    ASSERT_TRUE(InputBindings::SetExpression(0, control, text, error)) << error;
  }
  // Update comes first so the values just set on the virtual gamepad are visible to the bindings.
  // The records are not reset here: presses from an earlier Apply stay until the test clears them.
  PADStatus& Apply() {
    VirtualGamepad::Update();
    InputBindings::Apply(status_);
    return status_[0];
  }
  // Reads the settled file rather than the live configuration, so it proves the text was written
  // out. A missing key also reads as an empty text here.
  std::string Stored(const std::string& key) const {
    return RuntimeConfigFile::LoadConfigFileAt(userData_.SettledConfigFile()).expressions[key];
  }

  test_support::TempFolder temp_;
  test_support::ScopedUserData userData_{temp_.path()};
  std::unique_ptr<VirtualGamepad> pad_;
  PADStatus status_[kPadPorts];
};

TEST(InputBindingKeys, EachControlHasItsConfigKey) {
  // Ports count from zero in the code and from one in the key, so port 3 becomes expr_4.
  const struct {
    uint32_t port, control;
    const char* key;
  } cases[] = {{0, 0, "expr_1_buttons_a"},     {1, 5, "expr_2_buttons_start"},
               {2, 6, "expr_3_d_pad_up"},      {3, 9, "expr_4_d_pad_right"},
               {0, 12, "expr_1_triggers_l_analog"}, {3, 13, "expr_4_triggers_r_analog"}};
  for (const auto& c : cases) EXPECT_EQ(InputBindings::ConfigKey(c.port, c.control), c.key);
}

TEST_F(InputBindingsTest, NamesReadTheGamepadWithTheirSigns) {
  // SDL's Y axis is negative when the stick is up. The "Left Y" names turn that round, so "Left
  // Y+" reads 1 here, while the "Axis Y" names keep the raw sign and "Axis Y-" reads 1.
  pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  pad_->SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, 16384);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  VirtualGamepad::Update();
  const InputExpr::InputLookup lookup = InputLookup::ForPort(0);
  const struct {
    const char* name;
    double value;
  } cases[] = {{"Left Y+", 1.0},   {"Axis Y+", 0.0}, {"Axis Y-", 1.0},   {"Left Y-", 0.0}, {"Button A", 1.0},
               {"Button 1", 1.0},  {"Button B", 0.0}, {"Trigger L", 1.0}, {"Full Axis Xr+", 1.0},
               {"No Such Input", 0.0},
               // The names Config.toml uses, looked up last.
               {"south", 1.0},           {"east", 0.0},          {"dpad_left", 1.0},
               {"dpad_right", 0.0},      {"left_stick_up", 1.0}, {"left_stick_down", 0.0},
               {"right_stick_right", 16384.0 / 32767.0},         {"right_stick_left", 0.0},
               {"left_trigger", 1.0},    {"left_trigger@30", 1.0}, {"right_trigger", 0.0},
               {"disabled", 0.0},        {"unmapped", 0.0},      {"South", 0.0}};
  // The tolerance is needed because a full virtual trigger reads as 32766, which is about 0.99997
  // and not exactly 1.
  for (const auto& c : cases) EXPECT_NEAR(lookup(c.name), c.value, 1e-4) << c.name;
  EXPECT_EQ(InputLookup::Value(nullptr, "Button A"), 0.0);
  EXPECT_EQ(InputLookup::ForPort(3)("Button A"), 0.0) << "no controller on port 3";

  Bind(kB, "south & left_stick_up");
  EXPECT_EQ(Apply().button & 0x200, 0x200) << "a binding may name inputs as Config.toml does";
}

TEST_F(InputBindingsTest, WithoutBindingsTheRecordsStayAsTheyWere) {
  // Values no binding could have produced. Button A is held as well, which shows that Apply adds
  // nothing from the gamepad without an expression.
  status_[0].button = 0x1234;
  status_[0].triggerRight = 9;
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Apply().button, 0x1234);
  EXPECT_EQ(status_[0].triggerRight, 9);
  // A null record pointer must be accepted; reaching the end of the test is the check.
  InputBindings::Apply(nullptr);
}

TEST_F(InputBindingsTest, BindingsAddPressesAndTriggerValuesButNeverRemoveThem) {
  Bind(kA, "`Button A`");
  Bind(kB, "`Button B`");
  Bind(kTriggerL, "`Trigger L`");
  Bind(kRAnalog, "`Trigger R`");
  status_[0].button = 0x0200;  // B already pressed by the pad read
  status_[0].triggerLeft = 200;

  // Trigger bytes are the value times 255, cut down: 16383 / 32767 * 255 is 127.49, giving 127.
  // The larger of that and the existing byte stays, so 200 survives until L reads 254. The digital
  // L binding raises the analog byte and sets 0x40, whereas analog R turns active in row three
  // without adding a button bit.
  const struct {
    bool buttonA;
    int32_t triggerL, triggerR;
    uint16_t buttons;
    uint8_t left, right;
    bool rActive;
  } cases[] = {
      {false, 0, 0, 0x0200, 200, 0, false},
      {true, 0, 16383, 0x0300, 200, 127, false},  // 0.49998 raises the trigger but is not a press
      {true, 0, 16400, 0x0300, 200, 127, true},
      {false, 32767, 32767, 0x0240, 254, 254, true},  // SDL reads the full virtual trigger as 32766
  };
  for (const auto& c : cases) {
    // Apply merges into the record, so without this reset one row's presses and trigger values
    // would carry over to the next.
    status_[0].button = 0x0200;
    status_[0].triggerLeft = 200;
    status_[0].triggerRight = 0;
    pad_->SetButton(SDL_CONTROLLER_BUTTON_A, c.buttonA);
    pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, c.triggerL);
    pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, c.triggerR);
    const PADStatus& record = Apply();
    EXPECT_EQ(record.button, c.buttons) << c.triggerR;
    EXPECT_EQ(record.triggerLeft, c.left) << c.triggerR;
    EXPECT_EQ(record.triggerRight, c.right) << c.triggerR;
    EXPECT_EQ(InputBindings::IsActive(0, kRAnalog), c.rActive) << c.triggerR;
    EXPECT_EQ(InputBindings::IsActive(0, kA), c.buttonA);
    EXPECT_FALSE(InputBindings::IsActive(0, kB)) << "the pad read's press is not the binding's";
  }
}

TEST_F(InputBindingsTest, BlockedInputOrAMissingControllerLeavesTheRecordAlone) {
  Bind(kA, "`Button A`");
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Apply().button, 0x100);
  ASSERT_TRUE(InputBindings::IsActive(0, kA));

  // A fresh record also drops the press left by the first Apply. The button is released too, so an
  // evaluation would have turned IsActive off.
  status_[0] = NoController();
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_EQ(Apply().button, 0);
  EXPECT_TRUE(InputBindings::IsActive(0, kA)) << "a port without a controller is not evaluated";

  status_[0].err = 0;
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  InputBindings::SetInputBlocked(true);
  EXPECT_TRUE(InputBindings::InputBlocked());
  EXPECT_EQ(Apply().button, 0);
  // Blocking switches the active state off even though the button is held, unlike an empty port,
  // which keeps its last state.
  EXPECT_FALSE(InputBindings::IsActive(0, kA));
  InputBindings::SetInputBlocked(false);
  EXPECT_EQ(Apply().button, 0x100);
}

TEST_F(InputBindingsTest, SetExpressionChecksAndStoresTheText) {
  std::string error;
  // Valid controls end at 13 and ports at 3, so 14 and 4 are the first values out of range.
  // Reading with such an index yields an empty text or false rather than an error.
  EXPECT_FALSE(InputBindings::SetExpression(0, 14, "`Button A`", error));
  EXPECT_EQ(error, "invalid control");
  EXPECT_FALSE(InputBindings::SetExpression(4, 0, "`Button A`", error));
  EXPECT_EQ(InputBindings::GetExpression(0, 14), "");
  EXPECT_FALSE(InputBindings::IsActive(4, 0));

  Bind(kA, "`Button A`");
  EXPECT_FALSE(InputBindings::SetExpression(0, kA, "(", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(InputBindings::GetExpression(0, kA), "`Button A`") << "a failed parse changes nothing";
  EXPECT_EQ(Stored("expr_1_buttons_a"), "`Button A`");

  Bind(kA, "");
  EXPECT_EQ(Stored("expr_1_buttons_a"), "");
  // Looks at the raw text because Stored cannot tell an empty entry from an absent one: clearing a
  // binding keeps its key with an empty value.
  EXPECT_NE(userData_.SettledConfigText().find("expr_1_buttons_a = \"\""), std::string::npos);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Apply().button, 0);
}

TEST_F(InputBindingsTest, TextsWithQuotesBackslashesAndLineBreaksReachTheFileEscaped) {
  // Holds a double quote, a backslash, a newline, a tab and a carriage return, all of which have
  // to survive the trip through the file.
  const std::string text = "`Pad \"N\\` |\n`Button A` | `x\ty\r`";
  Bind(kA, text);
  EXPECT_EQ(Stored("expr_1_buttons_a"), text);
  const std::string file = userData_.SettledConfigText();
  // The round trip alone would not show how the text was stored; these two checks make sure the
  // raw tab and newline are not in the file.
  EXPECT_EQ(file.find("`x\t"), std::string::npos) << file;
  EXPECT_EQ(file.find("|\n`Button A`"), std::string::npos) << file;
}

TEST_F(InputBindingsTest, ReloadTakesTheConfiguredTextsAndReportsThoseThatDoNotParse) {
  // Edits the live configuration directly, bypassing SetExpression and its parse check. That is
  // how an unparsable text can reach Reload.
  RuntimeUserConfig& config = RuntimeConfigFile::Get();
  config.expressions["expr_1_buttons_a"] = "`Button A`";
  config.expressions["expr_2_buttons_b"] = "(";
  testing::internal::CaptureStderr();
  InputBindings::Reload();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[runtime-config] expression for port 2 Buttons/B: "), std::string::npos) << log;
  EXPECT_EQ(InputBindings::GetExpression(1, kB), "(") << "the text stays";
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  // Lets port 1 be evaluated as well, so the check below shows that its broken expression presses
  // nothing.
  status_[1].err = 0;
  EXPECT_EQ(Apply().button, 0x100);
  EXPECT_EQ(status_[1].button, 0);
  // Emptying the configuration and reloading drops both texts, including the one that never
  // parsed.
  config.expressions.clear();
  InputBindings::Reload();
}
}  // namespace
