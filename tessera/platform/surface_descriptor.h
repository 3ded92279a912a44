// The window-system surface source of an SDL window.
#pragma once

#include <webgpu/webgpu.h>

#include <memory>

struct SDL_Window;

namespace tessera::webgpu::utils {
// The platform surface source of a window; keep it alive until the surface is created.
std::shared_ptr<WGPUChainedStruct> SetupWindowAndGetSurfaceDescriptor(SDL_Window* window);
// Before the window is destroyed: a later window at the same address is read afresh.
void ForgetWindow(SDL_Window* window);
}  // namespace tessera::webgpu::utils
