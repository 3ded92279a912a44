// Stand-in controller layer: opens and closes gamepads and keeps the wheel scroll of the pump.
#include "tessera/input.h"

#include <map>

#include "tessera/logging.h"

namespace tessera::input {
namespace {
// Opened SDL gamepads live in one function-local static map, keyed by joystick instance ID.
// add_controller fills it, remove_controller and shutdown close the handles and drop them, and
// refresh_controller tests membership.
constexpr Module Log{"tessera::input"};

struct Controllers {
  std::map<sdl::JoystickId, SDL_GameController*> open;
  float scrollX = 0.0f;
  float scrollY = 0.0f;
};
Controllers& State() {
  static Controllers controllers;
  return controllers;
}
}  // namespace

void initialize() {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) != 0) {
    Log.fatal("Failed to initialize SDL subsystems: {}", SDL_GetError());
  }
}

void shutdown() {
  for (auto& [id, controller] : State().open) {
    // Rumble is zeroed while the handle is still open, since it cannot be used once closed.
    SDL_GameControllerRumble(controller, 0, 0, 0);
    SDL_GameControllerClose(controller);
  }
  State().open.clear();
}

void set_mouse_scroll(float x, float y) {
  State().scrollX = x;
  State().scrollY = y;
}

uint32_t add_controller(sdl::JoystickId id) {
  for (int index = 0; index < SDL_NumJoysticks(); ++index) {
    // SDL opens by device index while the map is keyed by instance ID, so the matching index is
    // searched for. Without a match nothing is stored, yet the ID is returned.
    if (SDL_JoystickGetDeviceInstanceID(index) != id) continue;
    if (SDL_GameController* controller = SDL_GameControllerOpen(index)) State().open[id] = controller;
  }
  return static_cast<uint32_t>(id);
}

void remove_controller(sdl::JoystickId id) {
  const auto it = State().open.find(id);
  if (it == State().open.end()) return;
  SDL_GameControllerClose(it->second);
  State().open.erase(it);
}

bool refresh_controller(sdl::JoystickId id) { return State().open.count(id) != 0; }
}  // namespace tessera::input
