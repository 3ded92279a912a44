// The Dear ImGui glue: context, ini and log files, the SDL2 platform backend, frames and their drawing.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>

#include "tessera/core/tessera.h"
#include "tessera/platform/sdl.h"

namespace tessera::imgui {
// The library version the glue is written for; the context is refused with any other.
inline constexpr const char* kImGuiVersion = "1.86";

// Creates the context without an ini file, with "imgui.log" in the cache folder; deletes leftover "imgui.ini".
void create_context();
// The platform backend and the renderer; after the context-ready callback.
void initialize();
void shutdown();
// The window's thread, for every window event: taken for the next ImGui frame, without touching the context.
bool process_event(const SDL_Event& event);
// The window's thread, as a frame begins: the mouse, the cursor and the gamepad for the next ImGui frame.
void poll_window();
bool wants_capture_event(const SDL_Event& event);
// Frame begin, under the renderer's GPU mutex.
void new_frame(const TesseraWindowSize& size);
// Ends the ImGui frame and records its draw data, at most once per frame.
void render_frame_data();
// Draws the frame's draw data into the pass (recording it first when that has not happened); on the SDL renderer
// the pass is not used and nothing is drawn here.
void render(WGPURenderPassEncoder pass);
// The window's thread, as the frame ends: on the SDL renderer, records the draw data and draws and presents it.
void draw_window_overlay();
// An ImGui texture of width x height R, G, B, A pixels; it lives until shutdown.
void* add_texture(uint32_t width, uint32_t height, const uint8_t* rgba);
}  // namespace tessera::imgui

extern "C" void* tessera_imgui_add_texture(uint32_t width, uint32_t height, const uint8_t* rgba);
