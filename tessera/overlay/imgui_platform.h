// Dear ImGui's platform side over the SDL seam: the window's thread takes the window's events and reads the mouse,
// the cursor and the gamepad; the thread that starts the ImGui frame hands what it took to ImGui. SDL is called on
// the window's thread only, and the ImGui context is touched only where the frame is started.
#pragma once

#include "tessera/platform/sdl.h"

namespace tessera::imgui::platform {
// With the ImGui context, on the window's thread.
void init(SDL_Window* window);
void shutdown();
bool ready();

// The window's thread, for every window event; true for the events ImGui takes. Touches no ImGui state.
bool take_event(const SDL_Event& event);
// The window's thread, as a frame begins: the mouse, the keyboard focus and the gamepad for the next ImGui frame,
// and the cursor and mouse capture the last ImGui frame asked for.
void poll();

// The thread that starts the ImGui frame, before ImGui::NewFrame: what the window's thread took since the last one.
void start_frame();
// After the frame's widgets (when it is ended): the cursor and the capture it asks the window's thread for.
void end_frame();
}  // namespace tessera::imgui::platform
