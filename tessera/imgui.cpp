// Stand-in Dear ImGui glue: no overlay yet.
#include "tessera/imgui.h"

namespace tessera::imgui {
void create_context() {}
void initialize() {}
void shutdown() {}
void process_event(const SDL_Event&) {}
void new_frame(const TesseraWindowSize&) {}
void render_frame_data() {}
void render(WGPURenderPassEncoder) {}
}  // namespace tessera::imgui
