// Dear ImGui drawn through an SDL 2D renderer (the null WebGPU backend's window), when this build has the backend.
#pragma once

#include <SDL2/SDL_render.h>

#include <string_view>

struct ImDrawData;

namespace tessera::imgui {
// False, with the reason in `whyNot`, when the backend is not built in or refuses the renderer.
bool sdl_renderer_init(SDL_Renderer* renderer, std::string_view& whyNot);
bool sdl_renderer_initialized();
void sdl_renderer_shutdown();
void sdl_renderer_new_frame();
// Clears the renderer, draws the data and presents.
void sdl_renderer_draw(SDL_Renderer* renderer, ImDrawData& drawData);
}  // namespace tessera::imgui
