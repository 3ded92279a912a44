// One read of the host inputs for the current virtual remote: keyboard and mouse, or the DualSense on PAD
// port 0. Main thread only.
#pragma once

#include <cstdint>

#include "hle/wpad/motion_math.h"
#include "tessera/window/sdl_input.h"

namespace TorvikWiimote {
struct HostInput {
  bool usable = false;  // a window has keyboard focus and input is not blocked
  bool dualSense = false;
  uint16_t buttons = 0;
  bool tilt = false;
  bool shake = false;
  bool recenter = false;
  Vec acceleration;  // DualSense accelerometer, g
  bool accelerationValid = false;
  double pointer[2] = {0.0, 0.0};      // -1 .. 1, x right, y down
  double mouseMotion[2] = {0.0, 0.0};  // SDL units since the previous read
  SDL_Window* window = nullptr;
  int windowSize[2] = {1, 1};
};

// A DualSense accelerometer reading (m/s², SDL's axes) in g and the remote's axes.
Vec DualSenseAccelerationInG(const float values[3]);
// The gamepad of PAD port 0 when it is a DualSense with a gyroscope, else null.
tessera::sdl::Gamepad* DualSenseGamepad();
// Channel 0 is served and a DualSense with a gyroscope is on PAD port 0.
bool DualSenseActive();
HostInput ReadHost();
}  // namespace TorvikWiimote
