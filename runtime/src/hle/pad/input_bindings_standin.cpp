// Stand-in until the GameCube pad bindings land: no bindings; the input-blocked flag that the settings overlay
// sets and the game-facing readers (the pad read's extra mappings, the virtual Wii Remote) obey.
#include "hle/pad/pad_input.h"

namespace InputBindings {
namespace {
bool g_inputBlocked = false;
}  // namespace

void Apply(PADStatus*) {}
void SetInputBlocked(bool blocked) { g_inputBlocked = blocked; }
bool InputBlocked() { return g_inputBlocked; }
}  // namespace InputBindings
