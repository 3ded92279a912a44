// One port's pad status from its keyboard and mouse bindings.
#pragma once

#include <cstdint>

#include "hle/pad/keyboard_bindings_file.h"
#include "hle/pad/pad_input.h"

struct KeyboardInput {
  const uint8_t* keys;    // SDL's state array, indexed by scancode
  int keyCount;
  uint32_t mouseButtons;  // bits 0 to 4: mouse buttons 1 to 5
};

// Scancodes 0 and up, mouse buttons -2 to -6; -1 and other values are never down.
bool KeyDown(const KeyboardInput& input, int32_t key);
// Adds the bound buttons, stick deflections (clamped to -127..127) and triggers (clamped to 255) to status.
void ReadKeyboard(const KeyboardPortBindings& bindings, const KeyboardInput& input, PADStatus& status);
