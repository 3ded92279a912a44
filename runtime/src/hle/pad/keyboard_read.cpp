// One port's pad status from its keyboard and mouse bindings.
#include "hle/pad/keyboard_read.h"

#include <algorithm>

namespace {
// Merges the keys and mouse buttons held for one port into a pad status that may already carry
// other input. KeyDown decides whether one bound key is held, and ReadKeyboard adds up the results
// for that port's buttons and axes.
constexpr int32_t kFirstMouseKey = -2;
constexpr int32_t kLastMouseKey = -6;
constexpr int32_t kDeflection = 127;
constexpr int32_t kTriggerFull = 255;

int8_t AddStick(int8_t value, int32_t amount) {
  return static_cast<int8_t>(std::clamp(value + amount, -kDeflection, kDeflection));
}
}  // namespace

bool KeyDown(const KeyboardInput& input, int32_t key) {
  if (key >= 0) return key < input.keyCount && input.keys[key] != 0;
  if (key > kFirstMouseKey || key < kLastMouseKey) return false;
  // The range check above keeps the shift between 0 and 4: key -2 tests bit 0 and key -6 tests bit
  // 4.
  return (input.mouseButtons >> (kFirstMouseKey - key)) & 1;
}

void ReadKeyboard(const KeyboardPortBindings& bindings, const KeyboardInput& input, PADStatus& status) {
  for (const PADKeyButtonBinding& binding : bindings.buttons) {
    if (KeyDown(input, binding.key)) status.button |= binding.padButton;
  }
  // Summed as int and clamped only at the end, so opposite directions held together cancel to 0
  // whatever the order of the bindings.
  int32_t sticks[4] = {};  // main X, main Y, C X, C Y
  int32_t left = 0;
  int32_t right = 0;
  for (const PADKeyAxisBinding& binding : bindings.axes) {
    if (!KeyDown(input, binding.key)) continue;
    if (binding.padAxis < 8) {
      // Even codes push up, odd ones down: code 3 adds -127 to sticks[1], main Y.
      sticks[binding.padAxis / 2] += binding.padAxis % 2 == 0 ? kDeflection : -kDeflection;
    } else if (binding.padAxis == 8) {
      left += kTriggerFull;
    } else if (binding.padAxis == 9) {
      right += kTriggerFull;
    }
  }
  status.stickX = AddStick(status.stickX, sticks[0]);
  status.stickY = AddStick(status.stickY, sticks[1]);
  status.substickX = AddStick(status.substickX, sticks[2]);
  status.substickY = AddStick(status.substickY, sticks[3]);
  status.triggerLeft = static_cast<uint8_t>(std::min(status.triggerLeft + left, kTriggerFull));
  status.triggerRight = static_cast<uint8_t>(std::min(status.triggerRight + right, kTriggerFull));
}
