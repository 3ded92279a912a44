// The Dear ImGui glue as start-up, shutdown and the event pump call it (stand-in until the overlay lands).
#pragma once

#include <webgpu/webgpu.h>

#include "tessera/sdl.h"
#include "tessera/tessera.h"

namespace tessera::imgui {
void create_context();
void initialize();
void shutdown();
void process_event(const SDL_Event& event);
// Per renderer frame, in this order: when it begins, when it is sealed, when its snapshot is encoded.
void new_frame(const TesseraWindowSize& size);
void render_frame_data();
void render(WGPURenderPassEncoder pass);
}  // namespace tessera::imgui
