// The game's input flowing as at start: no pad block, no binding block, and no suppression left for the next read
// (an unblock asks the next read to hide what is held then).
#pragma once

#include "hle/pad/input_bindings.h"
#include "hle/pad/pad_input.h"

namespace test_support {
inline void LetGameInputFlow() {
  PADBlockInput(false);
  InputBindings::SetInputBlocked(false);
  PADStatus discarded[kPadPorts];
  PADRead(discarded);
}
}  // namespace test_support
