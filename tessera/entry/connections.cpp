// The overlay's part of the frame and of the window's events.
#include "tessera/entry/connections.h"

#include "tessera/frame/overlay_hooks.h"
#include "tessera/overlay/imgui.h"

namespace tessera {
void connect_layers() {
  gfx::OverlayHooks& overlay = gfx::overlay_hooks();
  overlay.process_event = imgui::process_event;
  overlay.new_frame = imgui::new_frame;
  overlay.render_frame_data = imgui::render_frame_data;
  overlay.render = imgui::render;
}
}  // namespace tessera
