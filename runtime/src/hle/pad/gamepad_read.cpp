// One port's pad status from its gamepad's buttons and axes through the controller's mapping.
#include "hle/pad/gamepad_read.h"

#include <algorithm>
#include <cstdlib>

#include "hle/pad/pad_buttons.h"

namespace {

// Turns raw gamepad state into a PADStatus by way of the controller's mapping. ReadGamepad first
// collects the buttons, then the sticks, then the triggers; that order matters because the
// triggers depend on the L and R bits already set. PadAxisValue and NativeButtonPressed resolve
// single mapping entries, and each can stand in for the other kind: a button can drive an axis,
// and an axis past a threshold can act as a button.
constexpr int32_t kAxisMax = 32767;

// Bits 0 to 6 of the code hold the axis, bit 7 the negative direction and bits 8 to 15 the
// percentage. 0x13282 is axis 2, negative, 50 percent: a raw -16384 gives 1638400 >= 1638350 and
// is pressed, -16383 is not.
bool AxisCodePressed(const GamepadState& gamepad, uint32_t code) {
  const uint32_t percent = (code >> 8) & 0xFF;
  const uint32_t axis = code & 0x7F;
  if (axis > 5 || percent < 1 || percent > 100) return false;
  const int32_t raw = gamepad.axes[axis];
  const int32_t v = (code & 0x80) ? -raw : raw;
  return v > 0 && v * 100 >= static_cast<int32_t>(percent) * kAxisMax;
}

int8_t StickComponent(int32_t value, bool applyDeadZone, uint16_t deadZone) {
  const auto component = static_cast<int16_t>(value);
  if (applyDeadZone && std::abs(component) <= deadZone) return 0;
  // Division truncates toward zero, so 32767 gives 127, -32767 gives -127 and anything within 255
  // of the centre gives 0.
  return static_cast<int8_t>(component / 256);
}

void ReadStick(const ControllerMapping& mapping, const GamepadState& gamepad, uint16_t firstAxis,
               uint16_t deadZone, int8_t& x, int8_t& y) {
  const bool apply = mapping.deadZones.applyStickDeadZones != 0;
  // Four consecutive PAD axis codes make one stick: X plus, X minus, Y plus, Y minus. Opposite
  // halves are subtracted, so two buttons held against each other cancel out.
  x = StickComponent(PadAxisValue(mapping, gamepad, firstAxis) - PadAxisValue(mapping, gamepad, firstAxis + 1),
                     apply, deadZone);
  y = StickComponent(PadAxisValue(mapping, gamepad, firstAxis + 2) - PadAxisValue(mapping, gamepad, firstAxis + 3),
                     apply, deadZone);
}

}  // namespace

bool NativeButtonPressed(const GamepadState& gamepad, uint32_t nativeButton) {
  // Values below 26 are plain button indices; a 1 in the upper 16 bits marks an axis code.
  if (nativeButton < gamepad.buttons.size()) return gamepad.buttons[nativeButton];
  return (nativeButton >> 16) == 1 && AxisCodePressed(gamepad, nativeButton);
}

int32_t PadAxisValue(const ControllerMapping& mapping, const GamepadState& gamepad, uint16_t padAxis) {
  for (const PADAxisMapping& axis : mapping.axisMappings) {
    // The first entry for the code decides, even when it yields 0.
    if (axis.padAxis != padAxis) continue;
    if (axis.nativeAxis == -1) {
      return NativeButtonPressed(gamepad, static_cast<uint32_t>(axis.nativeButton)) ? kAxisMax : 0;
    }
    if (axis.nativeAxis < 0 || axis.nativeAxis > 5) return 0;
    const int32_t v = gamepad.axes[axis.nativeAxis];
    if (axis.nativeDirection == 1) return v > 0 ? v : 0;
    // -32768 negates to 32768, so it is limited to 32767, the range callers rely on.
    return v < 0 ? std::min(-v, kAxisMax) : 0;
  }
  return 0;
}

void ReadGamepad(const ControllerMapping& mapping, const GamepadState& gamepad, bool gamecubeTriggers,
                 PADStatus& status) {
  bool digitalL = false;
  bool digitalR = false;
  for (const PADButtonMapping& button : mapping.buttonMappings) {
    if (NativeButtonPressed(gamepad, button.nativeButton)) status.button |= button.padButton;
    if (button.nativeButton == kNoNativeButton) continue;
    // Records that R is bound to a button, whether or not it is pressed now.
    digitalR = digitalR || button.padButton == kPadR;
    digitalL = digitalL || button.padButton == kPadL;
  }
  for (const PADButtonMapping& button : mapping.altButtonMappings) {
    if (button.nativeButton == kNoNativeButton) continue;
    if (NativeButtonPressed(gamepad, button.nativeButton)) status.button |= button.padButton;
    digitalR = digitalR || button.padButton == kPadR;
    digitalL = digitalL || button.padButton == kPadL;
  }
  ReadStick(mapping, gamepad, 0, mapping.deadZones.mainStickDeadZone, status.stickX, status.stickY);
  ReadStick(mapping, gamepad, 4, mapping.deadZones.cStickDeadZone, status.substickX, status.substickY);

  int32_t left = PadAxisValue(mapping, gamepad, 8);
  int32_t right = PadAxisValue(mapping, gamepad, 9);
  if (!gamecubeTriggers) {
    // A bound L button replaces the analog value: full when the bit is set, otherwise 0, even if
    // the axis is moved.
    if (digitalL) left = (status.button & kPadL) ? kAxisMax : 0;
    if (digitalR) right = (status.button & kPadR) ? kAxisMax : 0;
  }
  if (mapping.deadZones.triggerButtonsFromAnalog) {
    // Skipped when L has its own button, so the axis cannot press it as well. The threshold itself
    // does not count as pressed.
    if (!digitalL && left > mapping.deadZones.leftTriggerThreshold) status.button |= kPadL;
    if (!digitalR && right > mapping.deadZones.rightTriggerThreshold) status.button |= kPadR;
  }
  // Scales 0 to 32767 down to 0 to 255.
  status.triggerLeft = static_cast<uint8_t>(left >> 7);
  status.triggerRight = static_cast<uint8_t>(right >> 7);
}

void ReadExtraButtons(const GamepadState& gamepad, uint8_t extra[3]) {
  struct ExtraButton {
    uint8_t gamepadButton;
    uint8_t byte;
    uint8_t bit;
  };
  static constexpr ExtraButton kExtraButtons[] = {
      {4, 0, 0x20},  {5, 0, 0x40},  {15, 0, 0x80},  // back, guide, misc 1
      {21, 1, 0x01}, {22, 1, 0x02}, {23, 1, 0x04}, {24, 1, 0x08}, {25, 1, 0x10},  // misc 2 to 6
      {16, 1, 0x20}, {17, 1, 0x40}, {18, 1, 0x80}, {19, 2, 0x01},  // right, left paddle 1; right, left paddle 2
      {8, 2, 0x02},  {7, 2, 0x04},  {20, 2, 0x08},  // right stick, left stick, touchpad
  };
  for (const ExtraButton& button : kExtraButtons) {
    // Bits are only added, so the caller has to clear the bytes first. Button 17, for example,
    // sets 0x40 in extra[1].
    if (gamepad.buttons[button.gamepadButton]) extra[button.byte] |= button.bit;
  }
}
