// The overlay on the SDL renderer through Dear ImGui's own SDL renderer backend, compiled from its source.
#include "tessera/overlay/imgui_sdl_renderer.h"

#include <imgui.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include "tessera/platform/sdl.h"

namespace tessera::imgui {
bool sdl_renderer_init(SDL_Renderer* renderer, std::string_view& whyNot) {
  // The font texture is made here, on the window's thread, not by the first frame start on the frame worker.
  if (ImGui_ImplSDLRenderer_Init(renderer) && ImGui_ImplSDLRenderer_CreateDeviceObjects()) return true;
  whyNot = "Dear ImGui's SDL renderer backend refused the window's renderer";
  return false;
}

bool sdl_renderer_initialized() {
  return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().BackendRendererUserData != nullptr;
}

void sdl_renderer_shutdown() { ImGui_ImplSDLRenderer_Shutdown(); }
void sdl_renderer_new_frame() { ImGui_ImplSDLRenderer_NewFrame(); }

void sdl_renderer_draw(SDL_Renderer* renderer, ImDrawData& drawData) {
  sdl::clear_renderer(renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(&drawData);
  sdl::present_renderer(renderer);
}
}  // namespace tessera::imgui
