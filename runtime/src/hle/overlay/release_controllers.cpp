// The controllers at the end of the run: lights off, motors stopped.
#include <SDL2/SDL.h>

#include "hle/overlay/port_controller.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/pad/pad_input.h"

namespace settings_overlay {
void ReleaseControllers() {
  bool lightSwitchedOff = false;
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    if (tessera::sdl::Gamepad* gamepad = PortGamepad(port)) {
      tessera::sdl::set_gamepad_led(gamepad, 0, 0, 0);
      lightSwitchedOff = true;
    }
  }
  constexpr uint32_t kHardStop = 2;
  const uint32_t commands[kPadPorts] = {kHardStop, kHardStop, kHardStop, kHardStop};
  PADControlAllMotors(commands);
  // The device needs a moment to take the light request before the process goes.
  if (lightSwitchedOff) SDL_Delay(120);
}
}  // namespace settings_overlay
