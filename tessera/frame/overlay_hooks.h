// The overlay's part of each frame and window event. The overlay fills these at start-up; until then there is no
// overlay and each does nothing.
#pragma once

#include <SDL2/SDL_events.h>
#include <webgpu/webgpu.h>

#include "tessera/core/tessera.h"

namespace tessera::gfx {
struct OverlayHooks {
  // Game thread, for every window event; true when the overlay used it.
  bool (*process_event)(const SDL_Event& event) = [](const SDL_Event&) { return false; };
  // The window's thread, as a frame begins: reads the window's input state for the overlay's next frame.
  void (*poll_window)() = [] {};
  // Frame begin, under the renderer's GPU mutex, on the frame worker or the window's thread: no SDL calls.
  void (*new_frame)(const TesseraWindowSize& size) = [](const TesseraWindowSize&) {};
  // Ends the overlay's frame and records its draw data, at most once per frame.
  void (*render_frame_data)() = [] {};
  // Draws the frame's draw data into the pass.
  void (*render)(WGPURenderPassEncoder pass) = [](WGPURenderPassEncoder) {};
  // The window's thread, as it ends a frame and before the frame is sealed: on a window that shows the overlay
  // alone (the SDL renderer's), ends the overlay's frame and draws and presents it there.
  void (*draw_window_overlay)() = [] {};
};

inline OverlayHooks& overlay_hooks() {
  static OverlayHooks hooks;
  return hooks;
}
}  // namespace tessera::gfx
