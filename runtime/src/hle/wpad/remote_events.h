// SDL events for the virtual Wii Remote: DualSense sensor reports, the mouse wheel and focus loss.
#pragma once

#include "tessera/platform/sdl.h"

namespace TorvikWiimote {
// Every SDL event of the event pump; always works on g_local. Main thread only.
void HandleSdlEvent(const SDL_Event& event);
}  // namespace TorvikWiimote
