// The input names a pad binding's expression may use, resolved against one SDL gamepad.
#pragma once

#include <cstdint>

#include "hle/pad/input_expr.h"
#include "tessera/window/sdl_input.h"

namespace InputLookup {
// A name's value on the gamepad, 0 to 1; every name is 0 without a gamepad or when unknown.
double Value(tessera::sdl::Gamepad* gamepad, const std::string& name);
// The lookup bound to the gamepad of a pad port.
InputExpr::InputLookup ForPort(uint32_t port);
}  // namespace InputLookup
