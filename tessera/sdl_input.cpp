// SDL's keyboard, mouse and gamepad state over SDL2.
#include "tessera/sdl_input.h"

namespace tessera::sdl {
namespace {
// Answers input queries through SDL2 and translates between its types and this program's: enums to
// SDL constants, status codes to bool, integer mouse positions to float. It keeps no state of its
// own; SDL holds the device state and refreshes it as events are pumped. The functions that take
// an event return nothing for other kinds, so an event loop can offer them whatever arrives.
SDL_SensorType SdlSensor(SensorKind sensor) {
  return sensor == SensorKind::Gyroscope ? SDL_SENSOR_GYRO : SDL_SENSOR_ACCEL;
}

// Face buttons go by position, with South as SDL's A. The switch has no default, so a value
// outside the enum reaches the invalid button at the end.
SDL_GameControllerButton SdlButton(GamepadButton button) {
  switch (button) {
    case GamepadButton::South: return SDL_CONTROLLER_BUTTON_A;
    case GamepadButton::East: return SDL_CONTROLLER_BUTTON_B;
    case GamepadButton::West: return SDL_CONTROLLER_BUTTON_X;
    case GamepadButton::North: return SDL_CONTROLLER_BUTTON_Y;
    case GamepadButton::Back: return SDL_CONTROLLER_BUTTON_BACK;
    case GamepadButton::Guide: return SDL_CONTROLLER_BUTTON_GUIDE;
    case GamepadButton::Start: return SDL_CONTROLLER_BUTTON_START;
    case GamepadButton::RightStick: return SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    case GamepadButton::LeftShoulder: return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    case GamepadButton::DpadUp: return SDL_CONTROLLER_BUTTON_DPAD_UP;
    case GamepadButton::DpadDown: return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    case GamepadButton::DpadLeft: return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    case GamepadButton::DpadRight: return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
  }
  return SDL_CONTROLLER_BUTTON_INVALID;
}

uint64_t TickClockNanoseconds() {
  const uint64_t ticks = SDL_GetPerformanceCounter();
  const uint64_t frequency = SDL_GetPerformanceFrequency();
  // Whole seconds and the remainder are converted apart, because ticks times a billion would
  // overflow 64 bits after about half an hour at 10 MHz. At that rate 25,000,000 ticks give 2 s
  // plus 5,000,000 ticks, or 2,500,000,000 ns.
  return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}
}  // namespace

SDL_Window* keyboard_focus() { return SDL_GetKeyboardFocus(); }

// The array is indexed by scancode and belongs to SDL: it stays valid while the program runs and
// must not be freed.
const uint8_t* keyboard_state(int* length) { return SDL_GetKeyboardState(length); }

MouseState mouse_state() {
  int x = 0;
  int y = 0;
  const uint32_t buttons = SDL_GetMouseState(&x, &y);
  return {static_cast<float>(x), static_cast<float>(y), (buttons & SDL_BUTTON_LMASK) != 0,
          (buttons & SDL_BUTTON_MMASK) != 0, (buttons & SDL_BUTTON_RMASK) != 0};
}

void relative_mouse_motion(float* dx, float* dy) {
  int x = 0;
  int y = 0;
  // SDL returns the movement since the previous call and starts again from zero, so two callers
  // would each get only part of the motion.
  SDL_GetRelativeMouseState(&x, &y);
  *dx = static_cast<float>(x);
  *dy = static_cast<float>(y);
}

// SDL2's relative mode takes no window, so the argument is unused. False means that SDL could not
// change the mode.
bool set_window_relative_mouse_mode(SDL_Window*, bool enabled) {
  return SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

void warp_mouse_in_window(SDL_Window* window, float x, float y) {
  // The casts drop the fraction, so 10.9 becomes 10.
  SDL_WarpMouseInWindow(window, static_cast<int>(x), static_cast<int>(y));
}

SDL_Window* window_from_id(uint32_t windowId) { return SDL_GetWindowFromID(windowId); }

std::optional<JoystickId> gamepad_id(Gamepad* gamepad) {
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(gamepad);
  // A missing joystick is given -1, the value SDL itself returns on failure, so one test covers
  // both; 0 is a valid id.
  const SDL_JoystickID id = joystick != nullptr ? SDL_JoystickInstanceID(joystick) : -1;
  if (id < 0) return std::nullopt;
  return id;
}

GamepadType gamepad_type(Gamepad* gamepad) {
  switch (SDL_GameControllerGetType(gamepad)) {
    case SDL_CONTROLLER_TYPE_XBOX360: return GamepadType::Xbox360;
    case SDL_CONTROLLER_TYPE_XBOXONE: return GamepadType::XboxOne;
    case SDL_CONTROLLER_TYPE_PS3: return GamepadType::Ps3;
    case SDL_CONTROLLER_TYPE_PS4: return GamepadType::Ps4;
    case SDL_CONTROLLER_TYPE_PS5: return GamepadType::Ps5;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return GamepadType::SwitchPro;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT: return GamepadType::JoyconLeft;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT: return GamepadType::JoyconRight;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return GamepadType::JoyconPair;
    case SDL_CONTROLLER_TYPE_UNKNOWN: return GamepadType::Unknown;
    // Types SDL recognises but this list does not name count as Standard; Unknown is kept for
    // those SDL cannot identify.
    default: return GamepadType::Standard;
  }
}

bool gamepad_has_sensor(Gamepad* gamepad, SensorKind sensor) {
  return SDL_GameControllerHasSensor(gamepad, SdlSensor(sensor)) == SDL_TRUE;
}

// SDL leaves controller sensors off until they are enabled, so this must succeed before readings
// or sensor events can be expected.
bool set_gamepad_sensor_enabled(Gamepad* gamepad, SensorKind sensor, bool enabled) {
  return SDL_GameControllerSetSensorEnabled(gamepad, SdlSensor(sensor), enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

bool gamepad_sensor_data(Gamepad* gamepad, SensorKind sensor, float values[3]) {
  return SDL_GameControllerGetSensorData(gamepad, SdlSensor(sensor), values, 3) == 0;
}

bool gamepad_button(Gamepad* gamepad, GamepadButton button) {
  return SDL_GameControllerGetButton(gamepad, SdlButton(button)) != 0;
}

int16_t gamepad_right_trigger(Gamepad* gamepad) {
  // SDL's trigger axis runs from 0 to 32767, and 0 is also its answer on failure.
  return SDL_GameControllerGetAxis(gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
}

std::optional<SensorUpdate> gamepad_sensor_update(const SDL_Event& event) {
  if (event.type != SDL_CONTROLLERSENSORUPDATE) return std::nullopt;
  const SDL_ControllerSensorEvent& sensor = event.csensor;
  // With other sensor kinds dropped here, whatever is not a gyroscope below is an accelerometer.
  if (sensor.sensor != SDL_SENSOR_GYRO && sensor.sensor != SDL_SENSOR_ACCEL) return std::nullopt;
  // SDL2 reports microseconds, 0 when the device has no clock of its own; then the high-resolution tick clock
  // stands in (the millisecond event stamp would give two reports of one millisecond the same time).
  const uint64_t timestampNs = sensor.timestamp_us != 0 ? sensor.timestamp_us * 1000 : TickClockNanoseconds();
  // `which` is the joystick instance id, the same number gamepad_id returns, so a report can be
  // matched to its gamepad.
  return SensorUpdate{sensor.which,
                      sensor.sensor == SDL_SENSOR_GYRO ? SensorKind::Gyroscope : SensorKind::Accelerometer,
                      {sensor.data[0], sensor.data[1], sensor.data[2]},
                      timestampNs};
}

std::optional<float> mouse_wheel_vertical(const SDL_Event& event) {
  if (event.type != SDL_MOUSEWHEEL) return std::nullopt;
  const float amount = event.wheel.preciseY;
  // A flipped wheel reports the opposite sign, so negating it gives one direction for both
  // settings: a flipped -1.5 becomes 1.5.
  return event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -amount : amount;
}

std::optional<uint32_t> focus_lost_window(const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT || event.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return std::nullopt;
  // The id can be handed to window_from_id to get the window.
  return event.window.windowID;
}
}  // namespace tessera::sdl
