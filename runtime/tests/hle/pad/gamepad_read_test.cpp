// A port's status from gamepad state: mapped buttons, axis codes, stick dead zones, triggers and suppression.
#include <gtest/gtest.h>

#include "hle/pad/gamepad_read.h"
#include "hle/pad/input_suppression.h"

namespace {

// Handed to both the dead zone and the button defaults, so the two belong to the same gamepad.
const GamepadIdentity kPad = {"Test Pad", 1, 0x045E, 0x028E, false};

// The mapping the tests start from. It is zeroed first, so whatever the three default calls leave
// unset is zero; tests then change single fields of their own copy.
ControllerMapping Defaults() {
  ControllerMapping mapping{};
  mapping.deadZones = DefaultDeadZones(kPad);
  SetDefaultButtons(kPad, mapping);
  mapping.axisMappings = DefaultAxes();
  return mapping;
}

// Starts from a zeroed status, so what a test sees comes from this one read and not from an
// earlier one.
PADStatus Read(const ControllerMapping& mapping, const GamepadState& gamepad, bool gamecube = false) {
  PADStatus status{};
  ReadGamepad(mapping, gamepad, gamecube, status);
  return status;
}

TEST(GamepadRead, SticksHaveAPerComponentDeadZone) {
  // Expected values match the axis divided by 256, cut to a whole number and limited to 127 either
  // way: 8256 gives 32, and -32768 would give -128 but stops at -127. A component of 8000 reads 0
  // while 8001 reads 31, so the range past the dead zone is not rescaled. In the last row X is
  // zeroed while Y passes.
  const struct {
    int16_t leftX, leftY, rightX;
    int8_t stickX, stickY, substickX;
  } cases[] = {
      {8000, 0, -8000, 0, 0, 0},         {8001, -8001, 8256, 31, 31, 32},
      {32767, -32768, -32768, 127, 127, -127}, {-600, 9000, 0, 0, -35, 0},
  };
  for (const auto& c : cases) {
    GamepadState gamepad{};
    gamepad.axes = {c.leftX, c.leftY, c.rightX, 0, 0, 0};
    const PADStatus status = Read(Defaults(), gamepad);
    EXPECT_EQ(status.stickX, c.stickX) << c.leftX;
    EXPECT_EQ(status.stickY, c.stickY) << c.leftY;  // SDL's Y grows downward
    EXPECT_EQ(status.substickX, c.substickX) << c.rightX;
  }
  ControllerMapping raw = Defaults();
  // With the flag off, 7999 gets through as 31, though it lies inside the default dead zone.
  raw.deadZones.applyStickDeadZones = 0;
  GamepadState gamepad{};
  gamepad.axes[0] = 7999;
  EXPECT_EQ(Read(raw, gamepad).stickX, 31);
}

TEST(GamepadRead, AnalogTriggersPressLAndRPastTheirThresholds) {
  // Analog values match the axis divided by 128, so 128 gives 1 and 32767 gives 255. The press is
  // decided on the raw axis: 31150 and 31151 both read 243, yet just the second one, on the right,
  // sets its bit. 0x40 is L and 0x20 is R.
  const struct {
    int16_t left, right;
    uint8_t triggerLeft, triggerRight;
    uint16_t buttons;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {31150, 31151, 243, 243, 0x20},
      {32767, 128, 255, 1, 0x40},
  };
  for (const auto& c : cases) {
    GamepadState gamepad{};
    gamepad.axes[4] = c.left;
    gamepad.axes[5] = c.right;
    const PADStatus status = Read(Defaults(), gamepad);
    EXPECT_EQ(status.triggerLeft, c.triggerLeft) << c.left;
    EXPECT_EQ(status.triggerRight, c.triggerRight) << c.right;
    EXPECT_EQ(status.button, c.buttons) << c.left << "," << c.right;
  }
}

TEST(GamepadRead, ADigitalTriggerButtonDrivesItsAnalogValue) {
  ControllerMapping mapping = Defaults();
  mapping.buttonMappings[6].nativeButton = 9;  // left shoulder feeds L
  GamepadState gamepad{};
  gamepad.axes[4] = 20000;
  EXPECT_EQ(Read(mapping, gamepad).triggerLeft, 0);  // the analog half is replaced by the button
  gamepad.buttons[9] = true;
  EXPECT_EQ(Read(mapping, gamepad).triggerLeft, 255);
  EXPECT_EQ(Read(mapping, gamepad).button, 0x40);
  gamepad.buttons[9] = false;
  // 20000 / 128 is 156.25, cut to 156. The shoulder button is up here, so the value can come from
  // the axis alone.
  EXPECT_EQ(Read(mapping, gamepad, true).triggerLeft, 156);  // analog-only triggers keep the axis
}

TEST(GamepadRead, AxisCodesPressPastTheirPercentage) {
  // An axis code is 0x10000 plus the percentage times 256, plus 0x80 for the negative direction,
  // plus the axis index. Half of 32767 is 16383.5, so -16383 falls short and -16384 presses.
  constexpr uint32_t kRightXHalfLeft = 0x10000 + 50 * 256 + 0x80 + 2;
  GamepadState gamepad{};
  gamepad.axes[2] = -16383;
  EXPECT_FALSE(NativeButtonPressed(gamepad, kRightXHalfLeft));
  gamepad.axes[2] = -16384;
  EXPECT_TRUE(NativeButtonPressed(gamepad, kRightXHalfLeft));
  // Without 0x80 the code asks for the positive direction, which the negative deflection does not
  // satisfy.
  EXPECT_FALSE(NativeButtonPressed(gamepad, kRightXHalfLeft - 0x80));
  EXPECT_FALSE(NativeButtonPressed(gamepad, 0x10000 + 0 * 256 + 0x80 + 2));   // no percentage
  EXPECT_FALSE(NativeButtonPressed(gamepad, 0x10000 + 50 * 256 + 0x80 + 6));  // no such axis
  EXPECT_FALSE(NativeButtonPressed(gamepad, 26));
  EXPECT_FALSE(NativeButtonPressed(gamepad, kNoNativeButton));
}

TEST(InputSuppression, ButtonsHeldAcrossAnUnblockWaitForARelease) {
  // Carries what is still held from one read to the next, so the calls below form one sequence and
  // their order matters.
  PortSuppression suppression;
  PADStatus held{};
  held.button = 0x100 | 0x200;
  held.stickX = 50;
  held.triggerRight = 100;
  PADStatus status = held;
  ApplyBlockAndSuppression(status, suppression, true, false);
  EXPECT_EQ(status.button, 0);
  EXPECT_EQ(status.stickX, 0);
  EXPECT_EQ(status.triggerRight, 0);

  status = held;  // first read after the unblock records what is held
  ApplyBlockAndSuppression(status, suppression, false, true);
  EXPECT_EQ(status.button, 0);
  // Sticks are not held back after the unblock; buttons and triggers are.
  EXPECT_EQ(status.stickX, 50);
  EXPECT_EQ(status.triggerRight, 0);

  status = held;
  status.button = 0x100 | 0x400;  // B released, X newly pressed
  ApplyBlockAndSuppression(status, suppression, false, false);
  EXPECT_EQ(status.button, 0x400);
  EXPECT_EQ(status.triggerRight, 0);

  status = held;  // B pressed again after its release reaches the game; A is still held
  ApplyBlockAndSuppression(status, suppression, false, false);
  EXPECT_EQ(status.button, 0x200);

  // This read is there for its effect on the suppression state: 30 counts as at rest, so the full
  // 100 in the next read passes.
  status = held;
  status.triggerRight = 30;
  ApplyBlockAndSuppression(status, suppression, false, false);
  status = held;
  ApplyBlockAndSuppression(status, suppression, false, false);
  EXPECT_EQ(status.triggerRight, 100);  // seen at rest once, the trigger is free again
}

TEST(GamepadRead, ExtraButtonsComeFromTheirOwnGamepadButtons) {
  // One row for each gamepad button, with the byte and the bit it sets in the three-byte result.
  const struct {
    uint32_t gamepadButton;
    size_t byte;
    uint8_t bit;
  } cases[] = {{4, 0, 0x20}, {5, 0, 0x40}, {15, 0, 0x80}, {21, 1, 0x01}, {25, 1, 0x10}, {16, 1, 0x20},
               {17, 1, 0x40}, {18, 1, 0x80}, {19, 2, 0x01}, {8, 2, 0x02}, {7, 2, 0x04}, {20, 2, 0x08}};
  for (const auto& c : cases) {
    GamepadState gamepad{};
    gamepad.buttons[c.gamepadButton] = true;
    uint8_t extra[3] = {};
    ReadExtraButtons(gamepad, extra);
    for (size_t byte = 0; byte < 3; ++byte) {
      // Checks the other two bytes as well, so a button that also set a stray bit elsewhere would
      // be noticed.
      EXPECT_EQ(extra[byte], byte == c.byte ? c.bit : 0) << c.gamepadButton << " byte " << byte;
    }
  }
  // These buttons already have a place in the normal status and must not show up among the extra
  // ones.
  GamepadState face{};
  face.buttons[0] = face.buttons[6] = face.buttons[11] = true;  // south, start, D-pad up
  uint8_t extra[3] = {};
  ReadExtraButtons(face, extra);
  EXPECT_EQ(extra[0] | extra[1] | extra[2], 0);
}
}  // namespace
