// The Dear ImGui glue as start-up, shutdown and the event pump call it (stand-in until the overlay lands).
#pragma once

#include "tessera/sdl.h"

namespace tessera::imgui {
void create_context();
void initialize();
void shutdown();
void process_event(const SDL_Event& event);
}  // namespace tessera::imgui
