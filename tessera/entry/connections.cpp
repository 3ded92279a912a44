// The higher folders' parts of the lower ones: the command processor behind the FIFO, the window and the frame in
// the device's surface and the frame's cycle, the GX state, copies, pipelines and replacements in the frame's
// lifecycle, batches and encoding, frame interpolation in the frame's cycle, the overlay in the frame and in the
// window's events.
#include "tessera/entry/connections.h"

#include "tessera/commands/draw_admission.h"
#include "tessera/commands/fifo_drain.h"
#include "tessera/commands/gx_bind_groups.h"
#include "tessera/copies/copy_textures.h"
#include "tessera/copies/depth_peek.h"
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/copies/tex_copy_conv.h"
#include "tessera/copies/tex_palette_conv.h"
#include "tessera/fifo/decode_hooks.h"
#include "tessera/frame/common.h"
#include "tessera/frame/copy_hooks.h"
#include "tessera/frame/gx_draw.h"
#include "tessera/frame/gx_state_hooks.h"
#include "tessera/frame/interpolation_hooks.h"
#include "tessera/frame/lifecycle_hooks.h"
#include "tessera/frame/overlay_hooks.h"
#include "tessera/frame/present.h"
#include "tessera/gpu/surface_hooks.h"
#include "tessera/gpu/window_hooks.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/render_target_mapping.h"
#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/overlay/imgui.h"
#include "tessera/pipeline_cache/gx_pipeline.h"
#include "tessera/pipeline_cache/pipeline_cache.h"
#include "tessera/replacement/texture_replacement.h"
#include "tessera/window/render_mode.h"
#include "tessera/window/window.h"

namespace tessera {
// Fills the hook tables through which lower layers call higher ones, so that they need not include
// the higher headers. Each table is fetched from its accessor and its members are assigned, with a
// plain function where one call is enough and with a captureless lambda where several calls are
// combined or global state is passed in. None of the hooked functions runs here; they run when a
// lower layer calls its table. tessera_initialize therefore calls this before it starts the
// window, the device or the frame code.
void connect_layers() {
  // Bound by reference, as are the tables below: filling a copy would leave the shared table
  // without its functions. Storing addresses needs no window, so this works before
  // window::initialize.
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

  gx::fifo::DecodeHooks& decoding = gx::fifo::decode_hooks();
  decoding.drain = gx::fifo::decode_buffer;
  decoding.execute_list = gx::fifo::decode_list;

  // The member holds one function, and a second assignment would replace the first, so both caches
  // have to be cleared inside this one lambda.
  webgpu::surface_hooks().frame_buffers_replaced = [] {
    gx::clear_display_copy_cache();
    gfx::clear_caches();
  };

  gfx::LifecycleHooks& lifecycle = gfx::lifecycle_hooks();
  // The order in this lambda is the start order: the GX state first, then the conversions and
  // depth peek, then the pipeline cache and the replacements.
  lifecycle.initialize = [] {
    gx::initialize();
    gfx::tex_copy_conv::initialize();
    gfx::tex_palette_conv::initialize();
    gfx::depth_peek::initialize();
    gfx::initialize_pipeline_cache();
    gfx::texture_replacement::initialize();
  };
  // This is not the start order reversed: the pipeline cache goes first, ahead of the pipeline
  // states, the GX state and the shader modules. efb_ram has no start step and appears only here,
  // where its shutdown drops the copies still pending and the textures they hold.
  lifecycle.shutdown = [] {
    gfx::shutdown_pipeline_cache();
    gx::fifo::clear_pipeline_states();
    gx::shutdown();
    gx::clear_shader_module_cache();
    gfx::efb_ram::shutdown();
    gfx::tex_copy_conv::shutdown();
    gfx::tex_palette_conv::shutdown();
    gfx::depth_peek::shutdown();
    gfx::texture_replacement::shutdown();
  };
  // What the lifecycle calls a batch is a frame to the pipeline code, so these two must stay a
  // matching pair.
  lifecycle.begin_batch = gfx::begin_pipeline_frame;
  lifecycle.end_batch = gfx::end_pipeline_frame;
  // cancel empties the whole list, prepared or not, so that a copy from the abandoned frame cannot
  // be completed during a later one.
  lifecycle.abort_frame = [] {
    gfx::efb_ram::cancel();
    gfx::efb_ram::abort_async();
  };
  lifecycle.after_submit = [] {
    gfx::depth_peek::after_submit();
    gfx::efb_ram::after_submit();
  };
  lifecycle.bind_pipeline = gfx::bind_pipeline;
  lifecycle.find_pipeline = gfx::find_pipeline;

  gfx::GxStateHooks& gxState = gfx::gx_state_hooks();
  // The hook takes no argument, so the lambda supplies the global state.
  gxState.reset_array_ranges = [] { gx::reset_array_storage_ranges(gx::g_gxState); };
  // The state is read when the hook is called, so the caller gets the clear colour of that moment,
  // not the one at start-up. The depth below works the same way.
  gxState.clear_color = [] { return gx::g_gxState.clearColor; };
  gxState.clear_z = [] { return gx::g_gxState.clearDepth; };
  gxState.map_render_state = gx::map_render_state;
  gxState.render_state = gx::render_state;
  gxState.restore_render_state = gx::restore_render_state;

  gfx::CopyHooks& copies = gfx::copy_hooks();
  copies.needs_conversion = gfx::tex_copy_conv::needs_conversion;
  copies.convert_copy = gfx::tex_copy_conv::run;
  copies.blit_copy = gfx::tex_copy_conv::blit;
  copies.convert_palette = gfx::tex_palette_conv::run;
  copies.capture_depth_mapping = gfx::depth_peek::capture_frame_mapping;
  copies.encode_depth_snapshot = gfx::depth_peek::encode_frame_snapshot;
  copies.flush_ram_copies = [] { gfx::efb_ram::flush_pending(); };
  copies.seal_ram_downloads = gfx::efb_ram::seal_async_downloads;
  // The same cancel as in abort_frame, but without abort_async: only the pending list is emptied.
  copies.cancel_ram_copies = gfx::efb_ram::cancel;
  copies.encode_ram_downloads = gfx::efb_ram::encode_async_downloads;

  gfx::InterpolationHooks& interpolation = gfx::interpolation_hooks();
  interpolation.begin_frame = gx::begin_frame_interpolation;
  interpolation.finalize_frame = gx::finalize_frame_interpolation;
  interpolation.drop_pending_uniforms = gx::drop_pending_frame_interpolation_uniforms;
  interpolation.mark_replay_unsafe = gx::mark_frame_interpolation_replay_unsafe;
  interpolation.interpolated_frame_count = gx::interpolated_frame_count;
  interpolation.replay_safe = gx::frame_interpolation_replay_safe;

  gfx::OverlayHooks& overlay = gfx::overlay_hooks();
  // tessera_initialize creates the imgui context well after these assignments, which is possible
  // because only addresses are stored here.
  overlay.process_event = imgui::process_event;
  overlay.poll_window = imgui::poll_window;
  overlay.new_frame = imgui::new_frame;
  overlay.render_frame_data = imgui::render_frame_data;
  overlay.render = imgui::render;
  overlay.draw_window_overlay = imgui::draw_window_overlay;
}
}  // namespace tessera
