// A host table for the virtual Wii Remote that tests set by hand: a focused window, keys, mouse, one gamepad on
// PAD port 0, and the neighbours' flags; it records the relative-mode switches and cursor warps.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "hle/wpad/wiimote_host.h"

namespace FakeWiimoteHost {
// Stands in for the window, mouse and gamepad calls with functions that read one global state. A
// test creates a Scope, which installs the table and resets that state, then edits the fields;
// each call looks at them anew, so a change shows at the next call. Mode switches, warps and
// sensor requests travel the other way, as lists the test can inspect.
struct State {
  SDL_Window* focus = nullptr;
  std::array<uint8_t, SDL_NUM_SCANCODES> keys{};
  tessera::sdl::MouseState mouse{};
  float motion[2] = {0.0f, 0.0f};
  int windowSize[2] = {800, 600};
  std::vector<bool> relativeModes;
  std::vector<std::pair<float, float>> warps;

  // Null until a gamepad is connected; the type and sensor fields have their values regardless.
  tessera::sdl::Gamepad* gamepad = nullptr;
  std::optional<tessera::sdl::JoystickId> gamepadId;
  tessera::sdl::GamepadType type = tessera::sdl::GamepadType::Ps5;
  bool gyroscope = true;
  bool accelerometer = true;
  std::vector<tessera::sdl::SensorKind> sensorsEnabled;
  float acceleration[3] = {0.0f, -9.80665f, 0.0f};
  std::vector<tessera::sdl::GamepadButton> buttons;
  int16_t rightTrigger = 0;

  bool inputBlocked = false;
  bool realRemote = false;
  bool online = false;
  bool recording = false;
  bool replaying = false;
};

// Inline, so all sources that include this header share the one object.
inline State g_state;

// A window handle that is never dereferenced.
inline SDL_Window* FakeWindow() { return reinterpret_cast<SDL_Window*>(0x1000); }
// Only an identity to compare: the table's functions ignore the handle they are given.
inline tessera::sdl::Gamepad* FakeGamepad() { return reinterpret_cast<tessera::sdl::Gamepad*>(0x2000); }

inline const TorvikWiimote::WiimoteHost& Table() {
  using namespace tessera::sdl;
  // The entries are matched to the table's members by position, so their order must follow that of
  // WiimoteHost.
  static const TorvikWiimote::WiimoteHost host{
      [] { return g_state.focus; },
      [](int* length) -> const uint8_t* {
        *length = static_cast<int>(g_state.keys.size());
        // Points into the global state, so key changes show through a pointer fetched earlier.
        return g_state.keys.data();
      },
      [] { return g_state.mouse; },
      [](float* dx, float* dy) {
        *dx = g_state.motion[0];
        *dy = g_state.motion[1];
        // Motion is handed out once: after setting 3 and -2, the first read gives 3 and -2, the
        // next 0 and 0.
        g_state.motion[0] = g_state.motion[1] = 0.0f;
      },
      [](SDL_Window*, int* width, int* height) {
        *width = g_state.windowSize[0];
        *height = g_state.windowSize[1];
        return true;
      },
      [](SDL_Window*, bool enabled) {
        // Only recorded; neither the focus nor the mouse state changes with it.
        g_state.relativeModes.push_back(enabled);
        return true;
      },
      [](SDL_Window*, float x, float y) { g_state.warps.emplace_back(x, y); },
      [](uint32_t) { return FakeWindow(); },
      [] { return g_state.gamepad; },
      [](Gamepad*) { return g_state.gamepadId; },
      [](Gamepad*) { return g_state.type; },
      [](Gamepad*, SensorKind sensor) {
        // Every kind other than the gyroscope is answered with the accelerometer's flag.
        return sensor == SensorKind::Gyroscope ? g_state.gyroscope : g_state.accelerometer;
      },
      [](Gamepad*, SensorKind sensor, bool) {
        // The on/off argument is not looked at, so a request to switch a sensor off is listed as
        // well.
        g_state.sensorsEnabled.push_back(sensor);
        return true;
      },
      [](Gamepad*, SensorKind, float values[3]) {
        // The same three values come back for every sensor kind, the gyroscope included.
        for (int i = 0; i < 3; ++i) values[i] = g_state.acceleration[i];
        return true;
      },
      [](Gamepad*, GamepadButton button) {
        for (const GamepadButton held : g_state.buttons) {
          if (held == button) return true;
        }
        return false;
      },
      [](Gamepad*) { return g_state.rightTrigger; },
      [] { return g_state.inputBlocked; },
      [](uint32_t channel) { return channel == 0 && g_state.realRemote; },
      [] { return g_state.online; },
      [] { return g_state.recording; },
      [] { return g_state.replaying; },
  };
  return host;
}

// Installs the table over a fresh state with a focused window.
class Scope {
 public:
  Scope() : installed_(Table()) {
    // Drops what an earlier test set or recorded, so fields must be edited after the Scope is
    // made.
    g_state = State{};
    g_state.focus = FakeWindow();
  }

 private:
  TorvikWiimote::ScopedWiimoteHost installed_;
};

// Needs a live Scope made before it, whose reset would otherwise undo it. Sets just the handle and
// id; the PS5 type comes from the state's default.
inline void ConnectDualSense(tessera::sdl::JoystickId id) {
  g_state.gamepad = FakeGamepad();
  g_state.gamepadId = id;
}
}  // namespace FakeWiimoteHost
