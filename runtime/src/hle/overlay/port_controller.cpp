// A port's controller as the overlay sees it.
#include "hle/overlay/port_controller.h"

namespace settings_overlay {
// Leads from a pad port to its controller index, SDL gamepad and instance id; a missing controller
// becomes null, then empty, so the calls chain without checks.
tessera::sdl::Gamepad* PortGamepad(uint32_t port) {
  const int32_t index = PADGetIndexForPort(port);
  return index < 0 ? nullptr : PADGetSDLGamepadForIndex(static_cast<uint32_t>(index));
}

std::optional<uint32_t> GamepadId(tessera::sdl::Gamepad* gamepad) {
  if (gamepad == nullptr) return std::nullopt;
  const std::optional<tessera::sdl::JoystickId> id = tessera::sdl::gamepad_id(gamepad);
  if (!id) return std::nullopt;
  return static_cast<uint32_t>(*id);
}

// Returns a pointer into the caller's table, so it lives no longer than that table; the first
// match wins.
const PADButtonMapping* MappingFor(const PADButtonMapping* table, uint32_t count, uint16_t button) {
  for (uint32_t i = 0; table != nullptr && i < count; ++i) {
    if (table[i].padButton == button) return &table[i];
  }
  return nullptr;
}
}  // namespace settings_overlay
