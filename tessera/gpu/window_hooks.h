// The window as the device, its surface, the frame and the GX state see it. The window fills these at start-up; until then there
// is no window: nothing is presentable and every size is 0.
#pragma once

#include <cstdint>
#include <utility>

#include "tessera/core/tessera.h"

struct SDL_Window;

namespace tessera::webgpu {
struct WindowHooks {
  // The window the surface is made for; null while there is none.
  SDL_Window* (*sdl_window)() = [] { return static_cast<SDL_Window*>(nullptr); };
  // A window exists and the surface is ready.
  bool (*is_presentable)() = [] { return false; };
  bool (*is_paused)() = [] { return false; };
  // The window's sizes; fatal when they cannot be read. Any thread.
  TesseraWindowSize (*window_size)() = [] { return TesseraWindowSize{}; };
  // The VI's configured frame-buffer size, the least the render targets hold.
  std::pair<uint32_t, uint32_t> (*configured_fb_size)() = [] { return std::pair<uint32_t, uint32_t>{}; };
  bool (*native_resize_pending)() = [] { return false; };
  bool (*native_window_size_matches)(uint32_t width, uint32_t height) = [](uint32_t, uint32_t) { return true; };
  void (*sync_frame_buffer_size)() = [] {};
  // Game thread: handles the pending window events.
  void (*pump_events)() = [] {};
  // False when no aspect ratio is locked.
  bool (*present_aspect_ratio)(float& aspect) = [](float&) { return false; };
  // The viewport policy's frame-buffer and present rules.
  // Both aspect flags at once: one resize for a change.
  void (*set_frame_buffer_aspect)(bool fit, bool force169) = [](bool, bool) {};
  void (*set_present_surface_fill)(bool fill) = [](bool) {};
};

inline WindowHooks& window_hooks() {
  static WindowHooks hooks;
  return hooks;
}
}  // namespace tessera::webgpu
