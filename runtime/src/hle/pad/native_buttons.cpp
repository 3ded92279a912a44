// The native input names and their codes.
#include "hle/pad/native_buttons.h"

#include "hle/pad/binding_text.h"

namespace ControllerNames {
// Translates native input names to codes and back over one fixed table. FindNativeButton and
// FindNativeCode both scan it from the top and return a pointer into it, which stays valid for the
// whole run, or null. The axis items carry the default threshold of 50, so AxisCode(4, false) is
// 65536 + 12800 + 4 = 78340.
const std::array<NativeButtonItem, 38> kNativeButtons = {{
    {"disabled", "Unmapped", kCleared},
    {"left_trigger", "Left trigger (LT / L2)", AxisCode(4, false)},
    {"right_trigger", "Right trigger (RT / R2)", AxisCode(5, false)},
    {"left_stick_left", "Left stick left", AxisCode(0, true)},
    {"left_stick_right", "Left stick right", AxisCode(0, false)},
    {"left_stick_up", "Left stick up", AxisCode(1, true)},
    {"left_stick_down", "Left stick down", AxisCode(1, false)},
    {"right_stick_left", "Right stick left", AxisCode(2, true)},
    {"right_stick_right", "Right stick right", AxisCode(2, false)},
    {"right_stick_up", "Right stick up", AxisCode(3, true)},
    {"right_stick_down", "Right stick down", AxisCode(3, false)},
    {"unmapped", "Default", kNoInput},
    {"south", "South (A / Cross)", 0},
    {"east", "East (B / Circle)", 1},
    {"west", "West (X / Square)", 2},
    {"north", "North (Y / Triangle)", 3},
    {"back", "Back / Select / Create", 4},
    {"guide", "Guide / Home / PS", 5},
    {"start", "Start / Options", 6},
    {"left_stick", "Left stick click (L3)", 7},
    {"right_stick", "Right stick click (R3)", 8},
    {"left_shoulder", "Left bumper (LB / L1)", 9},
    {"right_shoulder", "Right bumper (RB / R1)", 10},
    {"dpad_up", "D-pad Up", 11},
    {"dpad_down", "D-pad Down", 12},
    {"dpad_left", "D-pad Left", 13},
    {"dpad_right", "D-pad Right", 14},
    {"misc1", "Misc 1 / Share / Mic", 15},
    {"right_paddle1", "Right paddle 1", 16},
    {"left_paddle1", "Left paddle 1", 17},
    {"right_paddle2", "Right paddle 2", 18},
    {"left_paddle2", "Left paddle 2", 19},
    {"touchpad", "Touchpad click", 20},
    {"misc2", "Misc 2", 21},
    {"misc3", "Misc 3 / GC L click", 22},
    {"misc4", "Misc 4 / GC R click", 23},
    {"misc5", "Misc 5", 24},
    {"misc6", "Misc 6", 25},
}};

const NativeButtonItem* FindNativeButton(std::string_view text) {
  // Without an "@" find gives npos and substr keeps the whole text. "left_trigger @70" is looked
  // up as "left_trigger"; what follows the "@" is ignored here.
  const std::string_view name = BindingText::Trimmed(text.substr(0, text.find('@')));
  for (const NativeButtonItem& item : kNativeButtons) {
    if (name == item.name) return &item;
  }
  return nullptr;
}

const NativeButtonItem* FindNativeCode(uint32_t code) {
  // Both sides lose their threshold, so axis 4 at threshold 80 (86020) and the table's 78340 both
  // become 65540 and match. The item found still holds 50, so a caller needing the real threshold
  // must take it from its own code.
  const uint32_t wanted = Normalised(code);
  for (const NativeButtonItem& item : kNativeButtons) {
    if (Normalised(item.code) == wanted) return &item;
  }
  return nullptr;
}
}  // namespace ControllerNames
