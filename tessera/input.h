// The controller layer as the window's event pump uses it (stand-in until the input layer lands).
#pragma once

#include <cstdint>

#include "tessera/sdl.h"

namespace tessera::input {
// SDL's joystick, haptic and gamepad subsystems; failure is fatal.
void initialize();
// Stops running rumble on every open controller.
void shutdown();
void set_mouse_scroll(float x, float y);
// Opens and registers the gamepad; the number reported in the controller-added event.
uint32_t add_controller(sdl::JoystickId id);
void remove_controller(sdl::JoystickId id);
// True when the controller is still known and usable after a remap.
bool refresh_controller(sdl::JoystickId id);
}  // namespace tessera::input
