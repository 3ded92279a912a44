// Stand-in Dear ImGui glue: no overlay yet.
#include "tessera/imgui.h"

namespace tessera::imgui {
void create_context() {}
void initialize() {}
void shutdown() {}
void process_event(const SDL_Event&) {}
}  // namespace tessera::imgui
