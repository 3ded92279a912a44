// The one seam between the layer and SDL: SDL3's calls and meanings over SDL2 2.26.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>

namespace tessera::sdl {
using JoystickId = int32_t;

// Runs before every call of the seam into SDL, with the seam function's name, on the calling thread; none by
// default.
using CallWatch = void (*)(const char* function);
void set_call_watch(CallWatch watch);
void note_call(const char* function);

// Event types the layer distinguishes.
enum class EventType {
  Other,
  Quit,
  WindowMoved,
  WindowResized,
  WindowPixelSizeChanged,
  WindowDisplayScaleChanged,
  WindowOther,
  KeyDown,
  MouseWheel,
  GamepadAdded,
  GamepadRemoved,
  GamepadRemapped,
  User,
};

EventType event_type(const SDL_Event& event);
// The joystick id of a gamepad event. SDL2's added event carries a device index: converted here;
// empty when the device is already gone.
std::optional<JoystickId> gamepad_joystick_id(const SDL_Event& event);
// Whether a key-down event is Return with either Alt, not a repeat.
bool is_alt_return(const SDL_Event& event);

// Calls with SDL3's result convention (true on success, the reason in SDL_GetError).
bool set_hint(const char* name, const char* value);
bool init_video_and_events();
bool disable_screen_saver();
bool enable_screen_saver();
bool add_event_watch(SDL_EventFilter filter, void* userdata);
void remove_event_watch(SDL_EventFilter filter, void* userdata);
// The first of `count` consecutive user event numbers, 0 when none are left.
uint32_t register_events(int count);
bool push_user_event(uint32_t type);

struct WindowCreateInfo {
  const char* title;
  int x;
  int y;
  int width;
  int height;
  bool fullscreen;
  bool vulkan;
};
// Hidden, resizable, high pixel density.
SDL_Window* create_window(const WindowCreateInfo& info);
inline constexpr int kWindowPosCentered = SDL_WINDOWPOS_CENTERED;
bool set_window_minimum_size(SDL_Window* window, int width, int height);
// `pixels` holds R, G, B, A bytes per pixel, rows packed.
bool set_window_icon_rgba(SDL_Window* window, const uint8_t* pixels, uint32_t width, uint32_t height, bool* surfaceFailed);
bool show_window(SDL_Window* window);
bool get_window_size(SDL_Window* window, int* width, int* height);
bool get_window_size_in_pixels(SDL_Window* window, int* width, int* height);
bool window_hidden(SDL_Window* window);
bool window_minimized(SDL_Window* window);
bool window_has_input_focus(SDL_Window* window);
bool window_fullscreen(SDL_Window* window);
bool window_has_fullscreen_mode(SDL_Window* window);
bool set_window_fullscreen(SDL_Window* window, bool fullscreen, bool exclusive);
bool clear_window_fullscreen_mode(SDL_Window* window);
struct DisplayMode {
  int width;
  int height;
  float refreshRate;
};
std::optional<DisplayMode> window_fullscreen_mode(SDL_Window* window);
std::optional<DisplayMode> desktop_mode_of_window(SDL_Window* window);
std::optional<DisplayMode> closest_fullscreen_mode(SDL_Window* window, int width, int height, float refreshRate);
bool set_window_fullscreen_mode(SDL_Window* window, const DisplayMode& mode);
bool restore_window(SDL_Window* window);
bool set_window_size(SDL_Window* window, int width, int height);
bool set_window_position(SDL_Window* window, int x, int y);
bool set_window_title(SDL_Window* window, const char* title);
bool sync_window(SDL_Window* window);
void destroy_window(SDL_Window* window);
void destroy_renderer(SDL_Renderer* renderer);
void quit();
// SDL3's results: true when an event was taken (the wait: false on failure).
bool poll_event(SDL_Event* event);
bool wait_event(SDL_Event* event);
void pump_events();
// The Xlib display and window of an X11 window.
struct XlibWindow {
  void* display;
  uint64_t window;
};
std::optional<XlibWindow> xlib_window(SDL_Window* window);
SDL_Renderer* create_renderer(SDL_Window* window);
bool set_render_logical_presentation_disabled(SDL_Renderer* renderer, int width, int height);
bool set_render_scale(SDL_Renderer* renderer, float scale);
// Clears to opaque black; then presents what was drawn.
void clear_renderer(SDL_Renderer* renderer);
void present_renderer(SDL_Renderer* renderer);
// The joystick, haptic and gamepad subsystems.
bool init_gamepad_subsystems();
// Milliseconds since SDL started.
uint64_t ticks_ms();
const char* error_text();

// SDL3's log priorities; the input category is SDL's input log category.
enum class LogPriority { Verbose, Debug, Info, Warn, Error, Critical };
using LogOutput = void (*)(bool inputCategory, LogPriority priority, const char* message);
// Input messages down to debug reach the output.
void set_input_log_priority_debug();
// Every category's messages go to output from now on, on whatever thread SDL logs.
void set_log_output(LogOutput output);

// Both return SDL-allocated text (free with SDL_free), null on failure.
char* get_pref_path(const char* application);
char* get_base_path();

// The mouse and the cursor as an overlay reads and sets them: buttons in SDL's mask.
uint32_t global_mouse_state(int* x, int* y);
SDL_Window* mouse_focus();
bool window_position(SDL_Window* window, int* x, int* y);
void capture_mouse(bool enabled);
// Whether the video driver reports the mouse outside the window (x11 does).
bool global_mouse_available();
SDL_Cursor* create_system_cursor(SDL_SystemCursor cursor);
void free_cursor(SDL_Cursor* cursor);
void set_cursor(SDL_Cursor* cursor);
void show_cursor(bool shown);
// SDL-allocated text (free with free_text), null on failure.
char* clipboard_text();
void set_clipboard_text(const char* text);
void free_text(char* text);

// The renderer's scale, (1, 1) when it gives none.
void get_render_scale(SDL_Renderer* renderer, float* x, float* y);
bool get_render_output_size(SDL_Renderer* renderer, int* width, int* height);
// A static texture of R, G, B, A bytes per pixel with linear scaling; null on failure.
SDL_Texture* create_static_rgba_texture(SDL_Renderer* renderer, int width, int height, const void* pixels);
void destroy_texture(SDL_Texture* texture);

// File streams: SDL3's SDL_IOStream over SDL2's SDL_RWops.
using IOStream = SDL_RWops;
IOStream* io_from_file(const char* path, const char* mode);
bool close_io(IOStream* stream);
// Negative on failure.
int64_t get_io_size(IOStream* stream);
// From the start of the stream; false on failure.
bool seek_io(IOStream* stream, int64_t offset);
// Bytes read; 0 at the end of the stream or on an error.
size_t read_io(IOStream* stream, void* buffer, size_t byteCount);
}  // namespace tessera::sdl
