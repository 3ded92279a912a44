// The Xlib surface source of an SDL window (this Dawn build has no XCB surfaces).
#include <SDL2/SDL_syswm.h>

#include "tessera/platform/surface_descriptor.h"

namespace tessera::webgpu::utils {
std::shared_ptr<WGPUChainedStruct> SetupWindowAndGetSurfaceDescriptor(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  auto source = std::make_shared<WGPUSurfaceSourceXlibWindow>();
  *source = WGPUSurfaceSourceXlibWindow{};
  source->chain.sType = WGPUSType_SurfaceSourceXlibWindow;
  source->display = info.info.x11.display;
  source->window = static_cast<uint64_t>(info.info.x11.window);
  return std::shared_ptr<WGPUChainedStruct>(source, &source->chain);
}
}  // namespace tessera::webgpu::utils
