// Button and axis names of the binding expressions, hashed once.
#include "hle/pad/input_lookup.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "hle/pad/native_buttons.h"
#include "hle/pad/pad_input.h"

namespace InputLookup {
namespace {
namespace sdl = tessera::sdl;

// SDL gamepad button numbers.
enum : uint32_t {
  // Resolves the input names of expressions to values from 0 to 1 on one SDL gamepad. ForPort
  // finds the gamepad of a port and wraps it in a function that calls Value for each name. Value
  // tries the button table, then the axis table, and last the configuration names through
  // NativeValue. The tables are built on first use and then shared by all lookups.
  kSouth = 0, kEast = 1, kWest = 2, kNorth = 3, kBack = 4, kGuide = 5, kStart = 6, kLeftStick = 7, kRightStick = 8,
  kLeftShoulder = 9, kRightShoulder = 10, kDpadUp = 11, kDpadDown = 12, kDpadLeft = 13, kDpadRight = 14,
  kTouchpad = 20,
};
// SDL gamepad axis numbers.
enum : uint32_t { kLeftX = 0, kLeftY = 1, kRightX = 2, kRightY = 3, kLeftTrigger = 4, kRightTrigger = 5 };

// The sign selects the half of the axis that counts as positive.
struct AxisRef {
  uint32_t axis;
  double sign;
};

// Several names can lead to one button. The numbered names do not follow SDL's numbering: "Button
// 0" is the west button, number 2, and "Button 1" the south one, number 0.
const std::unordered_map<std::string, uint32_t>& ButtonNames() {
  static const std::unordered_map<std::string, uint32_t> names = {
      {"Button A", kSouth},       {"Button B", kEast},         {"Button X", kWest},
      {"Button Y", kNorth},       {"Shoulder L", kLeftShoulder}, {"Shoulder R", kRightShoulder},
      {"Thumb L", kLeftStick},    {"Thumb R", kRightStick},    {"Start", kStart},
      {"Back", kBack},            {"Guide", kGuide},           {"Pad N", kDpadUp},
      {"Pad S", kDpadDown},       {"Pad W", kDpadLeft},        {"Pad E", kDpadRight},
      {"Hat 0 N", kDpadUp},       {"Hat 0 S", kDpadDown},      {"Hat 0 W", kDpadLeft},
      {"Hat 0 E", kDpadRight},    {"Button 0", kWest},         {"Button 1", kSouth},
      {"Button 2", kEast},        {"Button 3", kNorth},        {"Button 4", kLeftShoulder},
      {"Button 5", kRightShoulder}, {"Button 8", kBack},       {"Button 9", kStart},
      {"Button 10", kLeftStick},  {"Button 11", kRightStick},  {"Button 12", kGuide},
      {"Button 13", kTouchpad},
  };
  return names;
}

// SDL's vertical stick axes grow downwards. The "Axis" names keep that direction, while the "Left"
// and "Right" names turn it round, so "Left Y+" is up and equals "Axis Y-".
const std::unordered_map<std::string, AxisRef>& AxisNames() {
  static const std::unordered_map<std::string, AxisRef> names = {
      {"Axis X-", {kLeftX, -1}},        {"Axis X+", {kLeftX, 1}},         {"Axis Y-", {kLeftY, -1}},
      {"Axis Y+", {kLeftY, 1}},         {"Axis Z-", {kRightX, -1}},       {"Axis Z+", {kRightX, 1}},
      {"Axis Zr-", {kRightY, -1}},      {"Axis Zr+", {kRightY, 1}},       {"Left X-", {kLeftX, -1}},
      {"Left X+", {kLeftX, 1}},         {"Left Y-", {kLeftY, 1}},         {"Left Y+", {kLeftY, -1}},
      {"Right X-", {kRightX, -1}},      {"Right X+", {kRightX, 1}},       {"Right Y-", {kRightY, 1}},
      {"Right Y+", {kRightY, -1}},      {"Full Axis Xr+", {kLeftTrigger, 1}}, {"Full Axis Yr+", {kRightTrigger, 1}},
      {"Trigger L", {kLeftTrigger, 1}}, {"Trigger R", {kRightTrigger, 1}},
  };
  return names;
}

double AxisHalf(sdl::Gamepad* gamepad, uint32_t axis, double sign) {
  // A reading of -32768 scales to slightly below -1, so the clamp is needed for the negative half
  // to end at 1; it also makes the opposite half 0.
  const double reading = sdl::gamepad_axis(gamepad, axis) * (1.0 / 32767.0);
  return std::clamp(reading * sign, 0.0, 1.0);
}

// A configuration name ("east", "left_stick_up"): an SDL button number up to 25, or an axis half.
double NativeValue(sdl::Gamepad* gamepad, const std::string& name) {
  const ControllerNames::NativeButtonItem* item = ControllerNames::FindNativeButton(name);
  if (item == nullptr) return 0.0;
  if (ControllerNames::IsAxisCode(item->code)) {
    // The low seven bits hold the axis number, and the bit worth 128 selects the negative half.
    return AxisHalf(gamepad, item->code & 127u, (item->code & 128u) != 0 ? -1.0 : 1.0);
  }
  if (item->code <= 25) return sdl::gamepad_button_down(gamepad, item->code) ? 1.0 : 0.0;
  return 0.0;
}
}  // namespace

double Value(sdl::Gamepad* gamepad, const std::string& name) {
  if (gamepad == nullptr) return 0.0;
  const auto& buttons = ButtonNames();
  if (const auto button = buttons.find(name); button != buttons.end()) {
    return sdl::gamepad_button_down(gamepad, button->second) ? 1.0 : 0.0;
  }
  const auto& axes = AxisNames();
  if (const auto axis = axes.find(name); axis != axes.end()) {
    return AxisHalf(gamepad, axis->second.axis, axis->second.sign);
  }
  return NativeValue(gamepad, name);
}

InputExpr::InputLookup ForPort(uint32_t port) {
  // The gamepad is looked up once and captured as a plain pointer, so a lookup does not follow
  // later changes of the port's gamepad and must not be used after that gamepad is closed. A
  // negative index gives null, for which every name reads 0.
  const int32_t index = PADGetIndexForPort(port);
  sdl::Gamepad* gamepad = index < 0 ? nullptr : PADGetSDLGamepadForIndex(static_cast<uint32_t>(index));
  return [gamepad](const std::string& name) { return Value(gamepad, name); };
}
}  // namespace InputLookup
