// The overlay on the SDL renderer when Dear ImGui's SDL renderer backend source was not found at configure time.
#include "tessera/overlay/imgui_sdl_renderer.h"

namespace tessera::imgui {
bool sdl_renderer_init(SDL_Renderer*, std::string_view& whyNot) {
  whyNot = "Dear ImGui's SDL renderer backend source (imgui_impl_sdlrenderer.cpp of libimgui-dev) was not found "
           "when this build was configured";
  return false;
}
bool sdl_renderer_initialized() { return false; }
void sdl_renderer_shutdown() {}
void sdl_renderer_new_frame() {}
void sdl_renderer_draw(SDL_Renderer*, ImDrawData&) {}
}  // namespace tessera::imgui
