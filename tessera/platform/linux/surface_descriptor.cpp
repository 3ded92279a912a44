// The Xlib surface source of an SDL window (this Dawn build has no XCB surfaces).
#include <mutex>

#include "tessera/platform/sdl.h"
#include "tessera/platform/surface_descriptor.h"

namespace tessera::webgpu::utils {
namespace {
// A window's Xlib handles never change: read once, on the thread that made the window (the first surface is made
// there), and kept for the surfaces that the frame worker makes again later, until the window is destroyed.
struct KnownWindow {
  SDL_Window* window = nullptr;
  std::optional<sdl::XlibWindow> xlib;
};

struct KnownWindowSlot {
  std::mutex mutex;
  KnownWindow window;
};

KnownWindowSlot& known_window() {
  static KnownWindowSlot slot;
  return slot;
}

std::optional<sdl::XlibWindow> xlib_window_of(SDL_Window* window) {
  KnownWindowSlot& slot = known_window();
  std::lock_guard lock(slot.mutex);
  if (slot.window.window != window || !slot.window.xlib) slot.window = {window, sdl::xlib_window(window)};
  return slot.window.xlib;
}
}  // namespace

void ForgetWindow(SDL_Window* window) {
  KnownWindowSlot& slot = known_window();
  std::lock_guard lock(slot.mutex);
  if (slot.window.window == window) slot.window = {};
}

std::shared_ptr<WGPUChainedStruct> SetupWindowAndGetSurfaceDescriptor(SDL_Window* window) {
  const std::optional<sdl::XlibWindow> xlib = xlib_window_of(window);
  if (!xlib) return nullptr;
  auto source = std::make_shared<WGPUSurfaceSourceXlibWindow>();
  *source = WGPUSurfaceSourceXlibWindow{};
  source->chain.sType = WGPUSType_SurfaceSourceXlibWindow;
  source->display = xlib->display;
  source->window = xlib->window;
  return std::shared_ptr<WGPUChainedStruct>(source, &source->chain);
}
}  // namespace tessera::webgpu::utils
