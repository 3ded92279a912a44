// The host read of the virtual remote: pose resets on a DualSense change, the DualSense's buttons and
// accelerometer, or the keyboard and mouse.
#include "hle/wpad/host_input.h"

#include <algorithm>

#include "hle/wpad/remote_channels.h"
#include "hle/wpad/remote_state.h"
#include "hle/wpad/wiimote_host.h"

namespace TorvikWiimote {
namespace {
using tessera::sdl::GamepadButton;
using tessera::sdl::SensorKind;

constexpr int16_t kTriggerThreshold = 10000;

struct KeyBinding {
  SDL_Scancode key;
  uint16_t button;
};
constexpr KeyBinding kKeys[] = {
    {SDL_SCANCODE_Z, Button::kA},        {SDL_SCANCODE_X, Button::kB},         {SDL_SCANCODE_1, Button::kOne},
    {SDL_SCANCODE_2, Button::kTwo},      {SDL_SCANCODE_RETURN, Button::kPlus}, {SDL_SCANCODE_EQUALS, Button::kPlus},
    {SDL_SCANCODE_MINUS, Button::kMinus}, {SDL_SCANCODE_BACKSPACE, Button::kMinus}, {SDL_SCANCODE_H, Button::kHome},
    {SDL_SCANCODE_UP, Button::kUp},      {SDL_SCANCODE_W, Button::kUp},        {SDL_SCANCODE_DOWN, Button::kDown},
    {SDL_SCANCODE_S, Button::kDown},     {SDL_SCANCODE_LEFT, Button::kLeft},   {SDL_SCANCODE_A, Button::kLeft},
    {SDL_SCANCODE_RIGHT, Button::kRight}, {SDL_SCANCODE_D, Button::kRight},
};

struct PadBinding {
  GamepadButton pad;
  uint16_t button;
};
constexpr PadBinding kPadButtons[] = {
    {GamepadButton::South, Button::kA},       {GamepadButton::East, Button::kB},
    {GamepadButton::West, Button::kOne},      {GamepadButton::North, Button::kTwo},
    {GamepadButton::Start, Button::kPlus},    {GamepadButton::Back, Button::kMinus},
    {GamepadButton::Guide, Button::kHome},    {GamepadButton::DpadUp, Button::kUp},
    {GamepadButton::DpadDown, Button::kDown}, {GamepadButton::DpadLeft, Button::kLeft},
    {GamepadButton::DpadRight, Button::kRight},
};

void ResetPose(Remote& remote, SDL_Window* window) {
  remote.yaw = remote.pitch = remote.roll = 0.0;
  remote.previousOrientation = Identity();
  remote.tiltMode = false;
  remote.pointerBlendSeconds = 0.0;
  remote.wheelNotches = 0.0;
  remote.previousAngularVelocity = {};
  remote.motionPlusAngle = {};
  remote.sensorReports.clear();
  remote.quaternion = {1.0, 0.0, 0.0, 0.0};
  remote.gyroBias = {};
  remote.lastReportNs = 0;
  remote.integrationSeconds = 0.0;
  remote.integratedRate = {};
  remote.previousRecenter = false;
  if (window != nullptr) Host().setRelativeMouseMode(window, false);
}

void EnableSensor(tessera::sdl::Gamepad* gamepad, SensorKind sensor, tessera::sdl::JoystickId id,
                  std::optional<tessera::sdl::JoystickId>& enabledId) {
  if (enabledId == id) return;
  if (Host().setGamepadSensorEnabled(gamepad, sensor, true)) enabledId = id;
}

void ReadDualSense(Remote& remote, tessera::sdl::Gamepad* gamepad, HostInput& input) {
  const WiimoteHost& host = Host();
  EnableSensor(gamepad, SensorKind::Gyroscope, *remote.dualSenseId, remote.gyroEnabledId);
  if (host.gamepadHasSensor(gamepad, SensorKind::Accelerometer)) {
    EnableSensor(gamepad, SensorKind::Accelerometer, *remote.dualSenseId, remote.accelerometerEnabledId);
    float values[3] = {};
    if (host.gamepadSensorData(gamepad, SensorKind::Accelerometer, values)) {
      input.acceleration = DualSenseAccelerationInG(values);
      const double magnitude = Len(input.acceleration);
      input.accelerationValid = magnitude > 0.2 && magnitude < 5.0;
    }
  }
  for (const PadBinding& binding : kPadButtons) {
    if (host.gamepadButton(gamepad, binding.pad)) input.buttons |= binding.button;
  }
  if (host.gamepadRightTrigger(gamepad) > kTriggerThreshold) input.buttons |= Button::kB;
  input.shake = host.gamepadButton(gamepad, GamepadButton::LeftShoulder);
  input.recenter = host.gamepadButton(gamepad, GamepadButton::RightStick);
}

void ReadKeyboardAndMouse(HostInput& input) {
  const WiimoteHost& host = Host();
  const tessera::sdl::MouseState mouse = host.mouseState();
  float dx = 0.0f;
  float dy = 0.0f;
  host.relativeMouseMotion(&dx, &dy);
  if (!input.usable) return;
  host.windowSize(input.window, &input.windowSize[0], &input.windowSize[1]);
  input.pointer[0] = std::clamp(2.0 * mouse.x / std::max(input.windowSize[0], 1) - 1.0, -1.0, 1.0);
  input.pointer[1] = std::clamp(2.0 * mouse.y / std::max(input.windowSize[1], 1) - 1.0, -1.0, 1.0);
  input.mouseMotion[0] = dx;
  input.mouseMotion[1] = dy;
  int keyCount = 0;
  const uint8_t* keys = host.keyboardState(&keyCount);
  const auto held = [&](SDL_Scancode key) { return key < keyCount && keys[key] != 0; };
  for (const KeyBinding& binding : kKeys) {
    if (held(binding.key)) input.buttons |= binding.button;
  }
  if (mouse.left) input.buttons |= Button::kA;
  if (mouse.right) input.buttons |= Button::kB;
  input.tilt = mouse.middle || held(SDL_SCANCODE_LSHIFT);
  input.shake = held(SDL_SCANCODE_SPACE);
  input.recenter = held(SDL_SCANCODE_R);
}
}  // namespace

Vec DualSenseAccelerationInG(const float values[3]) {
  return Vec{values[0], -values[2], -values[1]} * 0.10197162129779283;  // 1 / 9.80665
}

tessera::sdl::Gamepad* DualSenseGamepad() {
  const WiimoteHost& host = Host();
  tessera::sdl::Gamepad* gamepad = host.port0Gamepad();
  if (gamepad == nullptr || host.gamepadType(gamepad) != tessera::sdl::GamepadType::Ps5 ||
      !host.gamepadHasSensor(gamepad, SensorKind::Gyroscope)) {
    return nullptr;
  }
  return gamepad;
}

bool DualSenseActive() { return VirtualRemoteActive(0) && DualSenseGamepad() != nullptr; }

HostInput ReadHost() {
  const WiimoteHost& host = Host();
  Remote& remote = CurrentRemote();
  HostInput input;
  input.window = host.keyboardFocus();
  input.usable = input.window != nullptr && !host.inputBlocked();

  tessera::sdl::Gamepad* gamepad = DualSenseGamepad();
  const std::optional<tessera::sdl::JoystickId> id =
      gamepad != nullptr ? host.gamepadId(gamepad) : std::optional<tessera::sdl::JoystickId>{};
  if (id != remote.dualSenseId) {
    remote.dualSenseId = id;
    ResetPose(remote, input.window);
  }
  if (!id) {
    ReadKeyboardAndMouse(input);
    return input;
  }
  input.dualSense = true;
  if (!input.usable) {
    // Motion made while the window is in the background is never integrated.
    remote.sensorReports.clear();
    remote.lastReportNs = 0;
    remote.integrationSeconds = 0.0;
    remote.integratedRate = {};
    return input;
  }
  ReadDualSense(remote, gamepad, input);
  return input;
}
}  // namespace TorvikWiimote
