// The layer's one SDL window: creation, events, pause rule, display modes and frame-buffer sizing.
#pragma once

#include <cstdint>

#include "tessera/core/tessera.h"
#include "tessera/platform/sdl.h"

namespace tessera::window {
// Offsets from g_sdlCustomEventsStart.
enum class CustomEvent : int32_t {
  FrameBufferResize = 0,
};

bool initialize();
bool initialize_event_watch();
bool create_window(TesseraBackend backend);
bool create_renderer();
void show_window();
void destroy_window();
void shutdown();

const TesseraEvent* poll_events();
void pump_events();
bool is_paused();  // read afresh on the window's thread, as last read there elsewhere
// A window exists and the surface is ready.
bool is_presentable();
void set_surface_ready(bool ready);

// SDL is called on the thread that made the window only: there these read the window afresh (fatal when its sizes
// cannot be read), elsewhere they give what that thread read last (at its last event pump or read).
TesseraWindowSize get_window_size();
// The SDL renderer's scale and output size; (1, 1) and the pixel size without a renderer.
struct RendererView {
  float scaleX;
  float scaleY;
  int outputWidth;
  int outputHeight;
};
RendererView renderer_view();
SDL_Window* get_sdl_window();
SDL_Renderer* get_sdl_renderer();

bool native_resize_pending();
bool native_window_size_matches(uint32_t width, uint32_t height);
void sync_frame_buffer_size();
void request_frame_buffer_resize();
void push_custom_event(CustomEvent event);

void set_title(const char* title);
void set_fullscreen(bool fullscreen);
bool get_fullscreen();
void set_display_mode(TesseraDisplayMode mode);
TesseraDisplayMode get_display_mode();
void set_window_size(uint32_t width, uint32_t height);
void set_window_position(int32_t x, int32_t y);
void center_window();
void set_background_input(bool enabled);

// The frame-buffer setters queue one resize when the value changes, and nothing when it is unchanged.
void set_frame_buffer_scale(float scale);
void set_frame_buffer_aspect_fit(bool fit);
void set_force_aspect_16_9(bool force);
// Both aspect flags at once: one resize for any change.
void set_frame_buffer_aspect(bool fit, bool force169);
void set_present_surface_fill(bool fill);
int32_t lock_present_aspect_ratio(int32_t numerator, int32_t denominator);
void unlock_present_aspect_ratio();
bool get_present_aspect_ratio(float& aspect);

// The rules behind get_window_size, as pure computations.
struct FrameBufferRules {
  float scale;  // 0 = automatic
  bool aspectFit;
  bool forceAspect169;
};
struct Size {
  uint32_t width;
  uint32_t height;
  bool operator==(const Size&) const = default;
};
Size frame_buffer_size(Size pixels, Size efb, FrameBufferRules rules);
// 1280 x 960 when either side is 0, else at least 640 x 480.
Size initial_window_size(int32_t width, int32_t height);
}  // namespace tessera::window
