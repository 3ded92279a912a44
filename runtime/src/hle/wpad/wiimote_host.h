// What the virtual Wii Remote asks of the host and of its neighbours: SDL's keyboard, mouse and gamepads, the
// controller layer's port 0, the input block, real remotes, and the tape and online flags. One replaceable
// table; the runtime's reaches SDL and the neighbours, tests install their own.
#pragma once

#include <cstdint>

#include "tessera/window/sdl_input.h"

namespace TorvikWiimote {
struct WiimoteHost {
  SDL_Window* (*keyboardFocus)();
  const uint8_t* (*keyboardState)(int* length);
  tessera::sdl::MouseState (*mouseState)();
  void (*relativeMouseMotion)(float* dx, float* dy);
  bool (*windowSize)(SDL_Window* window, int* width, int* height);
  bool (*setRelativeMouseMode)(SDL_Window* window, bool enabled);
  void (*warpMouse)(SDL_Window* window, float x, float y);
  SDL_Window* (*windowFromId)(uint32_t windowId);

  // The gamepad on PAD port 0, or null.
  tessera::sdl::Gamepad* (*port0Gamepad)();
  std::optional<tessera::sdl::JoystickId> (*gamepadId)(tessera::sdl::Gamepad* gamepad);
  tessera::sdl::GamepadType (*gamepadType)(tessera::sdl::Gamepad* gamepad);
  bool (*gamepadHasSensor)(tessera::sdl::Gamepad* gamepad, tessera::sdl::SensorKind sensor);
  bool (*setGamepadSensorEnabled)(tessera::sdl::Gamepad* gamepad, tessera::sdl::SensorKind sensor, bool enabled);
  bool (*gamepadSensorData)(tessera::sdl::Gamepad* gamepad, tessera::sdl::SensorKind sensor, float values[3]);
  bool (*gamepadButton)(tessera::sdl::Gamepad* gamepad, tessera::sdl::GamepadButton button);
  int16_t (*gamepadRightTrigger)(tessera::sdl::Gamepad* gamepad);

  bool (*inputBlocked)();
  bool (*realRemoteOnChannel)(uint32_t channel);
  bool (*onlineActive)();
  bool (*tapeRecording)();
  bool (*tapeReplaying)();
};

// The table in use: the one a test installed, else the runtime's.
const WiimoteHost& Host();
// The runtime's table.
const WiimoteHost& SdlWiimoteHost();

class ScopedWiimoteHost {
 public:
  explicit ScopedWiimoteHost(const WiimoteHost& host);
  ~ScopedWiimoteHost();
  ScopedWiimoteHost(const ScopedWiimoteHost&) = delete;
  ScopedWiimoteHost& operator=(const ScopedWiimoteHost&) = delete;

 private:
  const WiimoteHost* previous_;
};
}  // namespace TorvikWiimote
