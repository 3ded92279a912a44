// Stand-in until the GameCube pad bindings land: no bindings, and only the pad API blocks input.
#include "hle/pad/pad_input.h"

namespace InputBindings {
void Apply(PADStatus*) {}
bool InputBlocked() { return false; }
}  // namespace InputBindings
