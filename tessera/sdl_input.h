// SDL's keyboard, mouse and gamepad state and their events, with SDL3's meanings over SDL2 2.26.
#pragma once

#include <cstdint>
#include <optional>

#include "tessera/sdl.h"

namespace tessera::sdl {
using Gamepad = SDL_GameController;

// SDL3's gamepad type numbering; converted from SDL2's by name.
enum class GamepadType : int32_t {
  Unknown = 0,
  Standard = 1,
  Xbox360 = 2,
  XboxOne = 3,
  Ps3 = 4,
  Ps4 = 5,
  Ps5 = 6,
  SwitchPro = 7,
  JoyconLeft = 8,
  JoyconRight = 9,
  JoyconPair = 10,
};

enum class SensorKind { Gyroscope, Accelerometer };

enum class GamepadButton {
  South,
  East,
  West,
  North,
  Back,
  Guide,
  Start,
  RightStick,
  LeftShoulder,
  DpadUp,
  DpadDown,
  DpadLeft,
  DpadRight,
};

struct MouseState {
  float x;
  float y;
  bool left;
  bool middle;
  bool right;
};

struct SensorUpdate {
  JoystickId joystick;
  SensorKind sensor;
  float values[3];
  uint64_t timestampNs;  // the device's sensor clock, SDL's tick clock when the device gave none
};

SDL_Window* keyboard_focus();
// SDL's key array indexed by scancode, and its length.
const uint8_t* keyboard_state(int* length);
MouseState mouse_state();
// Motion since the previous call.
void relative_mouse_motion(float* dx, float* dy);
// SDL2's relative mode is global: the window only matters to SDL3.
bool set_window_relative_mouse_mode(SDL_Window* window, bool enabled);
void warp_mouse_in_window(SDL_Window* window, float x, float y);
SDL_Window* window_from_id(uint32_t windowId);

std::optional<JoystickId> gamepad_id(Gamepad* gamepad);
GamepadType gamepad_type(Gamepad* gamepad);
bool gamepad_has_sensor(Gamepad* gamepad, SensorKind sensor);
bool set_gamepad_sensor_enabled(Gamepad* gamepad, SensorKind sensor, bool enabled);
bool gamepad_sensor_data(Gamepad* gamepad, SensorKind sensor, float values[3]);
bool gamepad_button(Gamepad* gamepad, GamepadButton button);
int16_t gamepad_right_trigger(Gamepad* gamepad);

// A gyroscope or accelerometer report of a gamepad; empty for any other event.
std::optional<SensorUpdate> gamepad_sensor_update(const SDL_Event& event);
// The vertical wheel amount, negated for a flipped wheel; empty for any other event.
std::optional<float> mouse_wheel_vertical(const SDL_Event& event);
// The window that lost keyboard focus; empty for any other event.
std::optional<uint32_t> focus_lost_window(const SDL_Event& event);
}  // namespace tessera::sdl
