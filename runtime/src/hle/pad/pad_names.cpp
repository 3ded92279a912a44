// Names of the PAD buttons and axes and of the native gamepad inputs.
#include "hle/pad/pad_buttons.h"
#include "hle/pad/pad_input.h"

namespace {
// Each entry is keyed by a single button's bit, not by a position, so the order here has no effect
// on lookups.
constexpr struct {
  uint16_t button;
  const char* name;
} skButtonNames[] = {{kPadLeft, "Left"}, {kPadRight, "Right"}, {kPadDown, "Down"}, {kPadUp, "Up"},
                     {kPadZ, "Z"},       {kPadR, "R"},         {kPadL, "L"},       {kPadA, "A"},
                     {kPadB, "B"},       {kPadX, "X"},         {kPadY, "Y"},       {kPadStart, "Start"}};

// The position is the PAD axis number: 5 gives "Right X-". Reordering the list would rename axes.
constexpr const char* skAxisNames[] = {"Left X+",  "Left X-",  "Left Y+",  "Left Y-",   "Right X+",
                                       "Right X-", "Right Y+", "Right Y-", "Trigger L", "Trigger R"};
// Runs parallel to skAxisNames, so both lists need the same order and length. The two triggers
// have no direction.
constexpr const char* skAxisDirectionLabels[] = {"Right", "Left", "Up", "Down", "Right",
                                                 "Left",  "Up",   "Down", "N/A", "N/A"};
}  // namespace

// Compares the whole value, so a mask with two buttons set finds no name and gives null, as does
// zero.
const char* PADGetButtonName(uint16_t button) {
  for (const auto& entry : skButtonNames) {
    if (entry.button == button) return entry.name;
  }
  return nullptr;
}

const char* PADGetAxisName(uint16_t axis) { return axis < std::size(skAxisNames) ? skAxisNames[axis] : nullptr; }

// A number past the end of the list gives null rather than a read beyond it.
const char* PADGetAxisDirectionLabel(uint16_t axis) {
  return axis < std::size(skAxisDirectionLabels) ? skAxisDirectionLabels[axis] : nullptr;
}

const char* PADGetNativeButtonName(uint32_t gamepadButton) {
  return tessera::sdl::gamepad_button_mapping_name(gamepadButton);
}

const char* PADGetNativeAxisName(uint32_t gamepadAxis) { return tessera::sdl::gamepad_axis_mapping_name(gamepadAxis); }
