// One port's pad status from its gamepad's buttons and axes through the controller's mapping.
#pragma once

#include <array>
#include <cstdint>

#include "hle/pad/pad_input.h"
#include "hle/pad/pad_mapping.h"

// What the gamepad reports at one read: SDL gamepad buttons 0 to 25 and axes 0 to 5.
struct GamepadState {
  std::array<bool, 26> buttons;
  std::array<int16_t, 6> axes;
};

bool NativeButtonPressed(const GamepadState& gamepad, uint32_t nativeButton);
// The raw value, 0 to 32767, that the mapping gives PAD axis code padAxis.
int32_t PadAxisValue(const ControllerMapping& mapping, const GamepadState& gamepad, uint16_t padAxis);
// Fills buttons, sticks and triggers; gamecubeTriggers: an adapter or a controller with analog-only triggers.
void ReadGamepad(const ControllerMapping& mapping, const GamepadState& gamepad, bool gamecubeTriggers,
                 PADStatus& status);
// The extra-button bytes from the SDL gamepad buttons of the same meaning.
void ReadExtraButtons(const GamepadState& gamepad, uint8_t extra[3]);
