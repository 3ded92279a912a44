// What the overlay asks about a port's controller: its SDL gamepad, the gamepad's id and a mapping entry.
#pragma once

#include <cstdint>
#include <optional>

#include "hle/pad/pad_input.h"
#include "tessera/window/sdl_input.h"

namespace settings_overlay {
// Null when the port has no controller or the controller no SDL gamepad.
tessera::sdl::Gamepad* PortGamepad(uint32_t port);
// SDL2's instance ids start at 0: empty for no gamepad.
std::optional<uint32_t> GamepadId(tessera::sdl::Gamepad* gamepad);
// The table's entry for a PAD button, null when it has none.
const PADButtonMapping* MappingFor(const PADButtonMapping* table, uint32_t count, uint16_t button);
}  // namespace settings_overlay
