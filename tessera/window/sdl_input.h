// SDL's keyboard, mouse and gamepad state and their events, with SDL3's meanings over SDL2 2.26.
#pragma once

#include <cstdint>
#include <optional>

#include "tessera/platform/sdl.h"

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
  Gamecube = 11,  // SDL2 has no such type: never reported here
};

enum class SensorKind { Gyroscope, Accelerometer, LeftAccelerometer };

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
// Bits 0 to 4: mouse buttons 1 to 5 (left, middle, right, first extra, second extra).
uint32_t mouse_button_mask();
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
bool gamepad_sensor_enabled(Gamepad* gamepad, SensorKind sensor);
bool gamepad_sensor_data(Gamepad* gamepad, SensorKind sensor, float values[3]);
bool gamepad_button(Gamepad* gamepad, GamepadButton button);
int16_t gamepad_right_trigger(Gamepad* gamepad);

// SDL3's gamepad button numbers; SDL2 has 0 to 20 only (misc 2 to misc 6 are never down).
inline constexpr uint32_t kGamepadButtonCount = 26;
inline constexpr uint32_t kGamepadAxisCount = 6;
bool gamepad_button_down(Gamepad* gamepad, uint32_t button);
// Axes 0 to 5: left X, left Y, right X, right Y, left trigger, right trigger; 0 for any other.
int16_t gamepad_axis(Gamepad* gamepad, uint32_t axis);
// The names of gamepad mapping strings ("a", "dpup", "leftx" ...); null outside the ranges.
const char* gamepad_button_mapping_name(uint32_t button);
const char* gamepad_axis_mapping_name(uint32_t axis);
// The raw joystick buttons under the gamepad mapping.
int joystick_button_count(Gamepad* gamepad);
bool joystick_button_down(Gamepad* gamepad, int button);

// A gamepad by its joystick instance id; null when it cannot be opened (the reason in SDL_GetError).
Gamepad* open_gamepad(JoystickId id);
void close_gamepad(Gamepad* gamepad);
// Null when SDL knows no name, serial or gamepad at that player index.
const char* gamepad_name(Gamepad* gamepad);
const char* gamepad_serial(Gamepad* gamepad);
Gamepad* gamepad_for_player(int playerIndex);
uint16_t gamepad_vendor(Gamepad* gamepad);
uint16_t gamepad_product(Gamepad* gamepad);
// SDL's 32 hexadecimal digits of the joystick GUID.
void gamepad_guid_text(Gamepad* gamepad, char text[33]);
// The vendor and product SDL reads out of a GUID text; 0 where it has none.
void guid_text_vendor_product(const char* text, uint16_t* vendor, uint16_t* product);
// -1 when SDL has none.
int gamepad_player_index(Gamepad* gamepad);
void set_gamepad_player_index(Gamepad* gamepad, int playerIndex);
bool gamepad_has_rumble(Gamepad* gamepad);
bool gamepad_has_rgb_led(Gamepad* gamepad);
bool rumble_gamepad(Gamepad* gamepad, uint16_t low, uint16_t high, uint32_t durationMs);
bool set_gamepad_led(Gamepad* gamepad, uint8_t red, uint8_t green, uint8_t blue);

// SDL3's power states.
enum class PowerState : int32_t { Error = -1, Unknown = 0, OnBattery = 1, NoBattery = 2, Charging = 3, Charged = 4 };
// SDL2 knows battery levels only: the percentage is always -1.
PowerState gamepad_power(Gamepad* gamepad, int* percent);

// A gyroscope or accelerometer report of a gamepad; empty for any other event.
std::optional<SensorUpdate> gamepad_sensor_update(const SDL_Event& event);
// The vertical wheel amount, negated for a flipped wheel; empty for any other event.
std::optional<float> mouse_wheel_vertical(const SDL_Event& event);
// The window that lost keyboard focus; empty for any other event.
std::optional<uint32_t> focus_lost_window(const SDL_Event& event);
}  // namespace tessera::sdl
