// The higher folders' parts of the lower ones: the window and the frame in the device's surface and the frame's
// cycle, frame interpolation in the frame's cycle, the overlay in the frame and in the window's events.
#include "tessera/entry/connections.h"

#include "tessera/copies/copy_textures.h"
#include "tessera/frame/common.h"
#include "tessera/frame/interpolation_hooks.h"
#include "tessera/frame/overlay_hooks.h"
#include "tessera/gpu/surface_hooks.h"
#include "tessera/gpu/window_hooks.h"
#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/overlay/imgui.h"
#include "tessera/window/vi.h"
#include "tessera/window/window.h"

namespace tessera {
void connect_layers() {
  webgpu::WindowHooks& shownWindow = webgpu::window_hooks();
  shownWindow.sdl_window = window::get_sdl_window;
  shownWindow.is_presentable = window::is_presentable;
  shownWindow.is_paused = window::is_paused;
  shownWindow.window_size = window::get_window_size;
  shownWindow.configured_fb_size = vi::configured_fb_size;
  shownWindow.native_resize_pending = window::native_resize_pending;
  shownWindow.native_window_size_matches = window::native_window_size_matches;
  shownWindow.sync_frame_buffer_size = window::sync_frame_buffer_size;
  shownWindow.pump_events = window::pump_events;
  shownWindow.present_aspect_ratio = window::get_present_aspect_ratio;
  shownWindow.set_frame_buffer_aspect = window::set_frame_buffer_aspect;
  shownWindow.set_present_surface_fill = window::set_present_surface_fill;

  webgpu::surface_hooks().frame_buffers_replaced = [] {
    gx::clear_display_copy_cache();
    gfx::clear_caches();
  };

  gfx::InterpolationHooks& interpolation = gfx::interpolation_hooks();
  interpolation.begin_frame = gx::begin_frame_interpolation;
  interpolation.finalize_frame = gx::finalize_frame_interpolation;
  interpolation.drop_pending_uniforms = gx::drop_pending_frame_interpolation_uniforms;
  interpolation.mark_replay_unsafe = gx::mark_frame_interpolation_replay_unsafe;
  interpolation.interpolated_frame_count = gx::interpolated_frame_count;
  interpolation.replay_safe = gx::frame_interpolation_replay_safe;

  gfx::OverlayHooks& overlay = gfx::overlay_hooks();
  overlay.process_event = imgui::process_event;
  overlay.new_frame = imgui::new_frame;
  overlay.render_frame_data = imgui::render_frame_data;
  overlay.render = imgui::render;
}
}  // namespace tessera
