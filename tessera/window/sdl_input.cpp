// SDL's keyboard, mouse and gamepad state over SDL2.
#include "tessera/window/sdl_input.h"

namespace tessera::sdl {
namespace {
// A value outside the enumeration drops out of the switch and becomes SDL_SENSOR_INVALID. The
// switch has no default, so a compiler can warn when a new sensor kind lacks its case.
SDL_SensorType SdlSensor(SensorKind sensor) {
  switch (sensor) {
    case SensorKind::Gyroscope: return SDL_SENSOR_GYRO;
    case SensorKind::Accelerometer: return SDL_SENSOR_ACCEL;
    case SensorKind::LeftAccelerometer: return SDL_SENSOR_ACCEL_L;
  }
  return SDL_SENSOR_INVALID;
}

// The joystick belongs to the gamepad that was opened, so callers read through it and must not
// close it themselves.
SDL_Joystick* JoystickOf(Gamepad* gamepad) { return SDL_GameControllerGetJoystick(gamepad); }

// Positions are turned into SDL2's letter names: South is A, East is B, West is X and North is Y.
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
  // Whole seconds and the remainder are scaled apart because ticks * 1'000'000'000 would overflow
  // 64 bits after about half an hour at 10 MHz. At that rate 25,000,001 ticks give 2 seconds plus
  // 5,000,001 ticks, so 2,000,000,000 + 500,000,100 nanoseconds.
  return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}
}  // namespace

SDL_Window* keyboard_focus() { note_call(__func__); return SDL_GetKeyboardFocus(); }

// The array belongs to SDL and must not be freed. Its contents change as events are pumped, so a
// caller that compares two moments has to copy it.
const uint8_t* keyboard_state(int* length) { note_call(__func__); return SDL_GetKeyboardState(length); }

MouseState mouse_state() {
  note_call(__func__);
  int x = 0;
  int y = 0;
  // One call fetches the position and the buttons together, so both describe the same moment. The
  // position is relative to the window that has mouse focus.
  const uint32_t buttons = SDL_GetMouseState(&x, &y);
  return {static_cast<float>(x), static_cast<float>(y), (buttons & SDL_BUTTON_LMASK) != 0,
          (buttons & SDL_BUTTON_MMASK) != 0, (buttons & SDL_BUTTON_RMASK) != 0};
}

void relative_mouse_motion(float* dx, float* dy) {
  note_call(__func__);
  int x = 0;
  int y = 0;
  // SDL resets its accumulated motion on this call, so two callers in one frame would split the
  // movement between them instead of both seeing it.
  SDL_GetRelativeMouseState(&x, &y);
  *dx = static_cast<float>(x);
  *dy = static_cast<float>(y);
}

bool set_window_relative_mouse_mode(SDL_Window*, bool enabled) {
  note_call(__func__);
  // SDL2 answers 0 for success and a negative value when relative mode is unsupported, hence the
  // comparison that turns it into a bool.
  return SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

void warp_mouse_in_window(SDL_Window* window, float x, float y) {
  note_call(__func__);
  // SDL2 takes whole coordinates; the casts cut the fraction toward zero, so 10.9 becomes 10.
  SDL_WarpMouseInWindow(window, static_cast<int>(x), static_cast<int>(y));
}

uint32_t mouse_button_mask() {
  note_call(__func__);
  const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  // The position in this table decides the result bit, so the answer does not depend on SDL's own
  // mask layout. Left and right held together set bits 0 and 2, which gives 5.
  constexpr uint32_t kOrder[] = {SDL_BUTTON_LMASK, SDL_BUTTON_MMASK, SDL_BUTTON_RMASK, SDL_BUTTON_X1MASK,
                                 SDL_BUTTON_X2MASK};
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    if (buttons & kOrder[i]) mask |= 1u << i;
  }
  return mask;
}

SDL_Window* window_from_id(uint32_t windowId) { note_call(__func__); return SDL_GetWindowFromID(windowId); }

std::optional<JoystickId> gamepad_id(Gamepad* gamepad) {
  note_call(__func__);
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(gamepad);
  // -1 covers both a gamepad without a joystick and SDL's own failure answer. 0 is a valid id, so
  // the test below refuses negative values alone and the result is an optional.
  const SDL_JoystickID id = joystick != nullptr ? SDL_JoystickInstanceID(joystick) : -1;
  if (id < 0) return std::nullopt;
  return id;
}

GamepadType gamepad_type(Gamepad* gamepad) {
  note_call(__func__);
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
    // A type SDL2 knows but this switch does not list, such as a virtual controller, counts as a
    // standard gamepad. Unknown has its own case above so that it is not mistaken for one.
    default: return GamepadType::Standard;
  }
}

bool gamepad_has_sensor(Gamepad* gamepad, SensorKind sensor) {
  note_call(__func__);
  return SDL_GameControllerHasSensor(gamepad, SdlSensor(sensor)) == SDL_TRUE;
}

bool set_gamepad_sensor_enabled(Gamepad* gamepad, SensorKind sensor, bool enabled) {
  note_call(__func__);
  // The setter answers 0 for success, while the two queries around it answer SDL_TRUE; each
  // wrapper compares against the convention of its own call.
  return SDL_GameControllerSetSensorEnabled(gamepad, SdlSensor(sensor), enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

bool gamepad_sensor_enabled(Gamepad* gamepad, SensorKind sensor) {
  note_call(__func__);
  return SDL_GameControllerIsSensorEnabled(gamepad, SdlSensor(sensor)) == SDL_TRUE;
}

bool gamepad_sensor_data(Gamepad* gamepad, SensorKind sensor, float values[3]) {
  note_call(__func__);
  // Asks for the x, y and z values. On false the array holds no reading, so the caller must test
  // the result first.
  return SDL_GameControllerGetSensorData(gamepad, SdlSensor(sensor), values, 3) == 0;
}

bool gamepad_button(Gamepad* gamepad, GamepadButton button) {
  note_call(__func__);
  return SDL_GameControllerGetButton(gamepad, SdlButton(button)) != 0;
}

int16_t gamepad_right_trigger(Gamepad* gamepad) {
  note_call(__func__);
  // A trigger axis runs from 0 when released to 32767 when fully pressed; it has no negative half
  // as a stick axis has.
  return SDL_GameControllerGetAxis(gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
}

bool gamepad_button_down(Gamepad* gamepad, uint32_t button) {
  note_call(__func__);
  // The range is checked before the cast because numbers 21 to 25 are valid in SDL3's numbering
  // but lie outside SDL2's enumeration. They read as released.
  if (button >= SDL_CONTROLLER_BUTTON_MAX) return false;
  return SDL_GameControllerGetButton(gamepad, static_cast<SDL_GameControllerButton>(button)) != 0;
}

int16_t gamepad_axis(Gamepad* gamepad, uint32_t axis) {
  note_call(__func__);
  // 0 is a centred stick or a released trigger, so an unknown axis reads as no input.
  if (axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
  return SDL_GameControllerGetAxis(gamepad, static_cast<SDL_GameControllerAxis>(axis));
}

const char* gamepad_button_mapping_name(uint32_t button) {
  note_call(__func__);
  // SDL3's buttons past SDL2's last.
  static constexpr const char* kLaterButtons[] = {"misc2", "misc3", "misc4", "misc5", "misc6"};
  // SDL2 names its own 21 buttons, 0 to 20. Button 21 then takes the first later name, "misc2",
  // button 25 the last, "misc6", and 26 gives null. The table must keep one name for each number
  // between SDL2's maximum and kGamepadButtonCount.
  if (button < SDL_CONTROLLER_BUTTON_MAX) {
    return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
  }
  if (button < kGamepadButtonCount) return kLaterButtons[button - SDL_CONTROLLER_BUTTON_MAX];
  return nullptr;
}

const char* gamepad_axis_mapping_name(uint32_t axis) {
  note_call(__func__);
  if (axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
  return SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
}

int joystick_button_count(Gamepad* gamepad) { note_call(__func__); return SDL_JoystickNumButtons(JoystickOf(gamepad)); }

bool joystick_button_down(Gamepad* gamepad, int button) {
  note_call(__func__);
  // The number counts the device's raw buttons from 0 up to joystick_button_count, not the mapped
  // gamepad buttons that gamepad_button_down takes.
  return SDL_JoystickGetButton(JoystickOf(gamepad), button) != 0;
}

Gamepad* open_gamepad(JoystickId id) {
  note_call(__func__);
  // SDL2 opens by device index, and those indices shift as devices come and go, while the instance
  // id stays with one connection. The index is therefore searched afresh for each open and not
  // kept.
  for (int index = 0; index < SDL_NumJoysticks(); ++index) {
    if (SDL_JoystickGetDeviceInstanceID(index) == id) return SDL_GameControllerOpen(index);
  }
  // A search without a match makes no failing SDL call, so the error text is set by hand;
  // otherwise SDL_GetError would give the caller an old or empty reason.
  SDL_SetError("No joystick with instance id %d", static_cast<int>(id));
  return nullptr;
}

// SDL counts the opens of one device, so each successful open_gamepad needs one matching close.
void close_gamepad(Gamepad* gamepad) { note_call(__func__); SDL_GameControllerClose(gamepad); }
const char* gamepad_name(Gamepad* gamepad) { note_call(__func__); return SDL_GameControllerName(gamepad); }
const char* gamepad_serial(Gamepad* gamepad) { note_call(__func__); return SDL_GameControllerGetSerial(gamepad); }
Gamepad* gamepad_for_player(int playerIndex) {
  note_call(__func__);
  // This looks among gamepads that are already open and does not open one, so the result must not
  // be closed on its own account.
  return SDL_GameControllerFromPlayerIndex(playerIndex);
}
uint16_t gamepad_vendor(Gamepad* gamepad) { note_call(__func__); return SDL_GameControllerGetVendor(gamepad); }
uint16_t gamepad_product(Gamepad* gamepad) { note_call(__func__); return SDL_GameControllerGetProduct(gamepad); }

void gamepad_guid_text(Gamepad* gamepad, char text[33]) {
  note_call(__func__);
  // 33 is the 32 digits plus the terminating zero; a shorter buffer would cut the text.
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(JoystickOf(gamepad)), text, 33);
}

void guid_text_vendor_product(const char* text, uint16_t* vendor, uint16_t* product) {
  note_call(__func__);
  *vendor = 0;
  *product = 0;
  // Both outputs were zeroed first so that they hold a defined value whatever the GUID contains.
  // The two null arguments leave out the version and checksum, which the caller has no use for.
  SDL_GetJoystickGUIDInfo(SDL_JoystickGetGUIDFromString(text), vendor, product, nullptr, nullptr);
}

int gamepad_player_index(Gamepad* gamepad) { note_call(__func__); return SDL_GameControllerGetPlayerIndex(gamepad); }
void set_gamepad_player_index(Gamepad* gamepad, int playerIndex) {
  note_call(__func__);
  SDL_GameControllerSetPlayerIndex(gamepad, playerIndex);
}
bool gamepad_has_rumble(Gamepad* gamepad) {
  note_call(__func__);
  return SDL_GameControllerHasRumble(gamepad) == SDL_TRUE;
}
bool gamepad_has_rgb_led(Gamepad* gamepad) {
  note_call(__func__);
  return SDL_GameControllerHasLED(gamepad) == SDL_TRUE;
}

bool rumble_gamepad(Gamepad* gamepad, uint16_t low, uint16_t high, uint32_t durationMs) {
  note_call(__func__);
  // A new call replaces the rumble that is running, so zero for both strengths stops it. The
  // duration is in milliseconds.
  return SDL_GameControllerRumble(gamepad, low, high, durationMs) == 0;
}

bool set_gamepad_led(Gamepad* gamepad, uint8_t red, uint8_t green, uint8_t blue) {
  note_call(__func__);
  return SDL_GameControllerSetLED(gamepad, red, green, blue) == 0;
}

PowerState gamepad_power(Gamepad* gamepad, int* percent) {
  note_call(__func__);
  *percent = -1;
  // The four charge levels collapse into one state because each of them means that the device runs
  // from its battery, an empty one included.
  switch (SDL_JoystickCurrentPowerLevel(JoystickOf(gamepad))) {
    case SDL_JOYSTICK_POWER_EMPTY:
    case SDL_JOYSTICK_POWER_LOW:
    case SDL_JOYSTICK_POWER_MEDIUM:
    case SDL_JOYSTICK_POWER_FULL: return PowerState::OnBattery;
    default: return PowerState::Unknown;  // wired or unknown: SDL2 cannot tell charging from no battery
  }
}

std::optional<SensorUpdate> gamepad_sensor_update(const SDL_Event& event) {
  note_call(__func__);
  // The type is checked before csensor is touched, because SDL_Event is a union and that member is
  // meaningful for this event type alone.
  if (event.type != SDL_CONTROLLERSENSORUPDATE) return std::nullopt;
  const SDL_ControllerSensorEvent& sensor = event.csensor;
  // Sensors of the left and right halves are dropped here, so the choice further down has two
  // kinds to tell apart and whatever is not the gyroscope is the accelerometer.
  if (sensor.sensor != SDL_SENSOR_GYRO && sensor.sensor != SDL_SENSOR_ACCEL) return std::nullopt;
  // SDL2 reports microseconds, 0 when the device has no clock of its own; then the high-resolution tick clock
  // stands in (the millisecond event stamp would give two reports of one millisecond the same time).
  const uint64_t timestampNs = sensor.timestamp_us != 0 ? sensor.timestamp_us * 1000 : TickClockNanoseconds();
  // `which` is the joystick instance id, the same key the controller registry uses. The values are
  // copied, so the update outlives the event.
  return SensorUpdate{sensor.which,
                      sensor.sensor == SDL_SENSOR_GYRO ? SensorKind::Gyroscope : SensorKind::Accelerometer,
                      {sensor.data[0], sensor.data[1], sensor.data[2]},
                      timestampNs};
}

std::optional<float> mouse_wheel_vertical(const SDL_Event& event) {
  note_call(__func__);
  if (event.type != SDL_MOUSEWHEEL) return std::nullopt;
  // preciseY keeps the fraction of a smooth wheel or touchpad; the whole-number field would show
  // small movements as 0.
  const float amount = event.wheel.preciseY;
  return event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -amount : amount;
}

std::optional<uint32_t> focus_lost_window(const SDL_Event& event) {
  note_call(__func__);
  // SDL2 puts all window events under one type, so the kind of window event has to match as well.
  if (event.type != SDL_WINDOWEVENT || event.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return std::nullopt;
  return event.window.windowID;
}
}  // namespace tessera::sdl
