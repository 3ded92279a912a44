// The overlay on the SDL renderer through Dear ImGui's own SDL renderer backend, compiled from its source.
#include "tessera/overlay/imgui_sdl_renderer.h"

#include <imgui.h>
#include <backends/imgui_impl_sdlrenderer.h>

namespace tessera::imgui {
bool sdl_renderer_init(SDL_Renderer* renderer, std::string_view& whyNot) {
  if (ImGui_ImplSDLRenderer_Init(renderer)) return true;
  whyNot = "Dear ImGui's SDL renderer backend refused the window's renderer";
  return false;
}

bool sdl_renderer_initialized() {
  return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().BackendRendererUserData != nullptr;
}

void sdl_renderer_shutdown() { ImGui_ImplSDLRenderer_Shutdown(); }
void sdl_renderer_new_frame() { ImGui_ImplSDLRenderer_NewFrame(); }

void sdl_renderer_draw(SDL_Renderer* renderer, ImDrawData& drawData) {
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(&drawData);
  SDL_RenderPresent(renderer);
}
}  // namespace tessera::imgui
