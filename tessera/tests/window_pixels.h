// The pixels the X server holds for an SDL window, read back with XGetImage.
#pragma once

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessera::testing {
struct WindowPixels {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, top row first
  uint32_t at(uint32_t x, uint32_t y) const { return rgb[size_t{y} * width + x]; }
};

// Has the X server keep the window's contents off screen (Composite), so that another process's window over it
// (tests run side by side on one display) does not change what is read. Once a window, before it draws.
inline void KeepWindowContentsOffScreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  int eventBase = 0;
  int errorBase = 0;
  if (XCompositeQueryExtension(display, &eventBase, &errorBase)) {
    XCompositeRedirectWindow(display, info.info.x11.window, CompositeRedirectAutomatic);
    XSync(display, False);
  }
}

// Nothing when the window is not on an X11 display.
inline std::optional<WindowPixels> ReadWindowPixels(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Display* display = info.info.x11.display;
  XSync(display, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return std::nullopt;
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  WindowPixels pixels{static_cast<uint32_t>(attributes.width), static_cast<uint32_t>(attributes.height), {}};
  pixels.rgb.reserve(size_t{pixels.width} * pixels.height);
  for (uint32_t y = 0; y < pixels.height; ++y) {
    for (uint32_t x = 0; x < pixels.width; ++x) {
      pixels.rgb.push_back(static_cast<uint32_t>(XGetPixel(image, static_cast<int>(x), static_cast<int>(y))) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}
}  // namespace tessera::testing
