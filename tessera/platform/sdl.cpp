// SDL3's calls and meanings over SDL2.
#include "tessera/platform/sdl.h"

#include <atomic>
#include <cstring>

#include <SDL2/SDL_syswm.h>

namespace tessera::sdl {
namespace {
// Puts thin functions over SDL2, most of which report their name through note_call() and then turn
// SDL2's status codes, SDL_bool or void returns into the results callers expect. The state held
// here is two atomic function pointers, the call watch and the log output; the latter is reached
// when SDL logs through ForwardLog(). Windows, renderers, textures, cursors and streams pass
// through as raw pointers, so the caller releases each with the matching function.
std::atomic<CallWatch> g_callWatch{nullptr};
}  // namespace

void set_call_watch(CallWatch watch) { g_callWatch = watch; }

void note_call(const char* function) {
  // One load into a local serves both the test and the call, so a watch cleared by another thread
  // in between cannot become a null call.
  if (const CallWatch watch = g_callWatch.load(std::memory_order_relaxed)) watch(function);
}

EventType event_type(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: return EventType::Quit;
    case SDL_WINDOWEVENT:
      // SDL2 sends all window changes under one event type, so the kind has to be read from the
      // nested window event.
      switch (event.window.event) {
        case SDL_WINDOWEVENT_MOVED: return EventType::WindowMoved;
        case SDL_WINDOWEVENT_RESIZED: return EventType::WindowResized;
        // SDL2 sends this for any size change, including one made through the API, and adds
        // RESIZED when the change came from outside. A user's drag can therefore yield both event
        // types.
        case SDL_WINDOWEVENT_SIZE_CHANGED: return EventType::WindowPixelSizeChanged;
        // A move to another display stands in for a scale change, so the scale may be the same as
        // before when this arrives.
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: return EventType::WindowDisplayScaleChanged;
        default: return EventType::WindowOther;
      }
    case SDL_KEYDOWN: return EventType::KeyDown;
    case SDL_MOUSEWHEEL: return EventType::MouseWheel;
    case SDL_CONTROLLERDEVICEADDED: return EventType::GamepadAdded;
    case SDL_CONTROLLERDEVICEREMOVED: return EventType::GamepadRemoved;
    case SDL_CONTROLLERDEVICEREMAPPED: return EventType::GamepadRemapped;
    // SDL_LASTEVENT is a bound and not an event, hence the strict comparison on that side.
    default: return event.type >= SDL_USEREVENT && event.type < SDL_LASTEVENT ? EventType::User : EventType::Other;
  }
}

std::optional<JoystickId> gamepad_joystick_id(const SDL_Event& event) {
  note_call(__func__);
  if (event.type == SDL_CONTROLLERDEVICEADDED) {
    // The index is good only while the device list stays as it was, so convert it when handling
    // the event and keep the instance id instead.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(event.cdevice.which);
    if (id < 0) return std::nullopt;
    return id;
  }
  // Removed and remapped events already carry the instance id. Pass gamepad device events only:
  // for another type this would read an unrelated part of the event union.
  return event.cdevice.which;
}

bool is_alt_return(const SDL_Event& event) {
  // The type test comes first because event.key is meaningful only for key events. Keypad Enter
  // has a key symbol of its own and does not match.
  return event.type == SDL_KEYDOWN && event.key.repeat == 0 && event.key.keysym.sym == SDLK_RETURN &&
         (event.key.keysym.mod & KMOD_ALT) != 0;
}

bool set_hint(const char* name, const char* value) { note_call(__func__); return SDL_SetHint(name, value) == SDL_TRUE; }
bool init_video_and_events() { note_call(__func__); return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0; }
// SDL2 returns nothing here, so true says only that the call was made. The same holds for the
// other wrappers that end in a plain return true.
bool disable_screen_saver() {
  note_call(__func__);
  SDL_DisableScreenSaver();
  return true;
}
bool enable_screen_saver() {
  note_call(__func__);
  SDL_EnableScreenSaver();
  return true;
}
bool add_event_watch(SDL_EventFilter filter, void* userdata) {
  note_call(__func__);
  SDL_AddEventWatch(filter, userdata);
  return true;
}
void remove_event_watch(SDL_EventFilter filter, void* userdata) {
  note_call(__func__);
  // SDL matches on the filter and the userdata together, so pass the same pair that was added.
  SDL_DelEventWatch(filter, userdata);
}

uint32_t register_events(int count) {
  note_call(__func__);
  const Uint32 first = SDL_RegisterEvents(count);
  // SDL2 reports exhaustion as the largest Uint32. Zero can replace it because user event numbers
  // start at SDL_USEREVENT, far above zero.
  return first == static_cast<Uint32>(-1) ? 0 : first;
}

bool push_user_event(uint32_t type) {
  note_call(__func__);
  SDL_Event event{};
  event.type = type;
  // SDL_PushEvent gives 1 when queued, 0 when an event filter dropped it and a negative value on
  // failure; the last two both become false.
  return SDL_PushEvent(&event) == 1;
}

SDL_Window* create_window(const WindowCreateInfo& info) {
  note_call(__func__);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  // Desktop fullscreen covers the display at its current mode, so creating the window switches no
  // display mode.
  if (info.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (info.vulkan) flags |= SDL_WINDOW_VULKAN;
  return SDL_CreateWindow(info.title, info.x, info.y, info.width, info.height, flags);
}

bool set_window_minimum_size(SDL_Window* window, int width, int height) {
  note_call(__func__);
  SDL_SetWindowMinimumSize(window, width, height);
  return true;
}

bool set_window_icon_rgba(SDL_Window* window, const uint8_t* pixels, uint32_t width, uint32_t height,
                          bool* surfaceFailed) {
  // The surface borrows the caller's pixels and does not copy them, which is why the const is cast
  // away. The pitch is the packed row length: a width of 32 gives 128 bytes.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), static_cast<int>(width),
                                         static_cast<int>(height), 32, static_cast<int>(width * 4), SDL_PIXELFORMAT_RGBA32);
  *surfaceFailed = surface == nullptr;
  if (surface == nullptr) return false;
  SDL_SetWindowIcon(window, surface);
  // SDL_SetWindowIcon keeps its own converted copy, so the surface can go at once and the caller's
  // pixels need not outlive the call.
  SDL_FreeSurface(surface);
  return true;
}

bool show_window(SDL_Window* window) {
  note_call(__func__);
  SDL_ShowWindow(window);
  return true;
}

bool get_window_size(SDL_Window* window, int* width, int* height) {
  note_call(__func__);
  SDL_GetWindowSize(window, width, height);
  return true;
}

bool get_window_size_in_pixels(SDL_Window* window, int* width, int* height) {
  note_call(__func__);
  // Pixels can outnumber the units of get_window_size() on a high-density display, so the two
  // sizes are not interchangeable.
  SDL_GetWindowSizeInPixels(window, width, height);
  return true;
}

bool window_hidden(SDL_Window* window) {
  note_call(__func__);
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
}
bool window_minimized(SDL_Window* window) {
  note_call(__func__);
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
}
bool window_has_input_focus(SDL_Window* window) {
  note_call(__func__);
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}
bool window_fullscreen(SDL_Window* window) {
  note_call(__func__);
  // The desktop fullscreen flag includes this bit, so the test holds for both kinds of fullscreen;
  // window_has_fullscreen_mode() tells them apart.
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}
// SDL2 marks exclusive fullscreen as FULLSCREEN without the DESKTOP bit.
bool window_has_fullscreen_mode(SDL_Window* window) {
  note_call(__func__);
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
}

bool set_window_fullscreen(SDL_Window* window, bool fullscreen, bool exclusive) {
  note_call(__func__);
  // `exclusive` matters only when entering fullscreen; flags of 0 return to a window. Exclusive
  // fullscreen uses the mode stored by set_window_fullscreen_mode(), so choose the mode before
  // this call.
  const Uint32 flags = !fullscreen ? 0u
                       : exclusive ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN)
                                   : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP);
  return SDL_SetWindowFullscreen(window, flags) == 0;
}

// SDL2 keeps the exclusive mode in the window and applies it only with the FULLSCREEN flag.
bool clear_window_fullscreen_mode(SDL_Window*) { return true; }

static DisplayMode FromSdl(const SDL_DisplayMode& mode) {
  return DisplayMode{mode.w, mode.h, static_cast<float>(mode.refresh_rate)};
}

std::optional<DisplayMode> window_fullscreen_mode(SDL_Window* window) {
  note_call(__func__);
  // SDL2 reports a mode for windowed and desktop fullscreen windows too, so the test is what makes
  // an empty result mean no exclusive mode. Empty also covers a failed query.
  if (!window_has_fullscreen_mode(window)) return std::nullopt;
  SDL_DisplayMode mode{};
  if (SDL_GetWindowDisplayMode(window, &mode) != 0) return std::nullopt;
  return FromSdl(mode);
}

std::optional<DisplayMode> desktop_mode_of_window(SDL_Window* window) {
  note_call(__func__);
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode mode{};
  // A negative index means the display lookup failed; the short circuit keeps it from reaching the
  // mode query.
  if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0) return std::nullopt;
  return FromSdl(mode);
}

std::optional<DisplayMode> closest_fullscreen_mode(SDL_Window* window, int width, int height, float refreshRate) {
  note_call(__func__);
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0) return std::nullopt;
  SDL_DisplayMode want{};
  want.w = width;
  want.h = height;
  // SDL2 holds whole hertz, so the rate is rounded: 59.94 becomes 60, where a bare cast would give
  // 59. A rate of 0 stays 0, which SDL reads as the desktop's rate.
  want.refresh_rate = static_cast<int>(refreshRate + 0.5f);
  SDL_DisplayMode got{};
  // Null also when every mode of the display is smaller than the requested size.
  if (SDL_GetClosestDisplayMode(display, &want, &got) == nullptr) return std::nullopt;
  return FromSdl(got);
}

bool set_window_fullscreen_mode(SDL_Window* window, const DisplayMode& mode) {
  note_call(__func__);
  SDL_DisplayMode sdlMode{};
  sdlMode.w = mode.width;
  sdlMode.h = mode.height;
  sdlMode.refresh_rate = static_cast<int>(mode.refreshRate + 0.5f);
  // The mode is kept with the window and shows only in exclusive fullscreen; a windowed or desktop
  // fullscreen window looks the same afterwards.
  return SDL_SetWindowDisplayMode(window, &sdlMode) == 0;
}

bool restore_window(SDL_Window* window) {
  note_call(__func__);
  SDL_RestoreWindow(window);
  return true;
}
bool set_window_size(SDL_Window* window, int width, int height) {
  note_call(__func__);
  SDL_SetWindowSize(window, width, height);
  return true;
}
bool set_window_position(SDL_Window* window, int x, int y) {
  note_call(__func__);
  SDL_SetWindowPosition(window, x, y);
  return true;
}
bool set_window_title(SDL_Window* window, const char* title) {
  note_call(__func__);
  SDL_SetWindowTitle(window, title);
  return true;
}
// SDL2 applies window operations at once; pumping delivers their results.
bool sync_window(SDL_Window*) {
  note_call(__func__);
  // Events are gathered into the queue and not taken from it, so they still have to be polled.
  // Event watches can run inside this call.
  SDL_PumpEvents();
  return true;
}

void destroy_window(SDL_Window* window) {
  note_call(__func__);
  SDL_DestroyWindow(window);
}
void destroy_renderer(SDL_Renderer* renderer) {
  note_call(__func__);
  SDL_DestroyRenderer(renderer);
}
void quit() {
  note_call(__func__);
  SDL_Quit();
}
bool poll_event(SDL_Event* event) {
  note_call(__func__);
  return SDL_PollEvent(event) != 0;
}
bool wait_event(SDL_Event* event) {
  note_call(__func__);
  return SDL_WaitEvent(event) != 0;
}
void pump_events() {
  note_call(__func__);
  SDL_PumpEvents();
}

std::optional<XlibWindow> xlib_window(SDL_Window* window) {
  note_call(__func__);
  SDL_SysWMinfo info;
  // SDL reads the version to learn which layout of the struct the caller has, and the query fails
  // without it.
  SDL_VERSION(&info.version);
  // The x11 member of the union is valid only for that subsystem, so a window of another one, such
  // as Wayland, gives an empty result.
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return XlibWindow{info.info.x11.display, static_cast<uint64_t>(info.info.x11.window)};
}

SDL_Renderer* create_renderer(SDL_Window* window) {
  note_call(__func__);
  // A software renderer over the window's native framebuffer, not one over an OpenGL context (or the GL-backed
  // framebuffer): it draws the overlay alone, on the window's thread.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Index -1 takes the first render driver that satisfies the software flag.
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}
bool set_render_logical_presentation_disabled(SDL_Renderer* renderer, int, int) {
  note_call(__func__);
  // A logical size of 0 by 0 turns SDL2's logical scaling off, so the width and height arguments
  // are ignored.
  return SDL_RenderSetLogicalSize(renderer, 0, 0) == 0;
}
bool set_render_scale(SDL_Renderer* renderer, float scale) {
  note_call(__func__);
  return SDL_RenderSetScale(renderer, scale, scale) == 0;
}

void clear_renderer(SDL_Renderer* renderer) {
  note_call(__func__);
  // The draw colour stays opaque black after the clear; later drawing has to set its own.
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
}
void present_renderer(SDL_Renderer* renderer) {
  note_call(__func__);
  SDL_RenderPresent(renderer);
}

uint32_t global_mouse_state(int* x, int* y) {
  note_call(__func__);
  // The position is in desktop coordinates; subtract window_position() to get one relative to a
  // window.
  return SDL_GetGlobalMouseState(x, y);
}
SDL_Window* mouse_focus() {
  note_call(__func__);
  return SDL_GetMouseFocus();
}
bool window_position(SDL_Window* window, int* x, int* y) {
  note_call(__func__);
  SDL_GetWindowPosition(window, x, y);
  return true;
}
void capture_mouse(bool enabled) {
  note_call(__func__);
  SDL_CaptureMouse(enabled ? SDL_TRUE : SDL_FALSE);
}
bool global_mouse_available() {
  note_call(__func__);
  const char* driver = SDL_GetCurrentVideoDriver();
  // The driver name is null until video is initialised, which counts as not available.
  return driver != nullptr && std::strcmp(driver, "x11") == 0;
}
SDL_Cursor* create_system_cursor(SDL_SystemCursor cursor) {
  note_call(__func__);
  return SDL_CreateSystemCursor(cursor);
}
void free_cursor(SDL_Cursor* cursor) {
  note_call(__func__);
  SDL_FreeCursor(cursor);
}
void set_cursor(SDL_Cursor* cursor) {
  note_call(__func__);
  SDL_SetCursor(cursor);
}
void show_cursor(bool shown) {
  note_call(__func__);
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}
char* clipboard_text() {
  note_call(__func__);
  return SDL_GetClipboardText();
}
void set_clipboard_text(const char* text) {
  note_call(__func__);
  SDL_SetClipboardText(text);
}
void free_text(char* text) { SDL_free(text); }

// SDL creates the folder if it is missing. With no organisation given, the application name is the
// only level added.
char* get_pref_path(const char* application) { note_call(__func__); return SDL_GetPrefPath(nullptr, application); }
char* get_base_path() { note_call(__func__); return SDL_GetBasePath(); }
bool init_gamepad_subsystems() {
  note_call(__func__);
  return SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) == 0;
}

uint64_t ticks_ms() { note_call(__func__); return SDL_GetTicks64(); }
const char* error_text() { note_call(__func__); return SDL_GetError(); }

namespace {
// Atomic because SDL may log on one thread while another replaces the output.
std::atomic<LogOutput> g_logOutput{nullptr};

LogPriority FromSdl(SDL_LogPriority priority) {
  switch (priority) {
    case SDL_LOG_PRIORITY_VERBOSE: return LogPriority::Verbose;
    case SDL_LOG_PRIORITY_DEBUG: return LogPriority::Debug;
    case SDL_LOG_PRIORITY_INFO: return LogPriority::Info;
    case SDL_LOG_PRIORITY_WARN: return LogPriority::Warn;
    case SDL_LOG_PRIORITY_ERROR: return LogPriority::Error;
    // Takes the critical priority and also any value outside SDL's named ones.
    default: return LogPriority::Critical;
  }
}

void ForwardLog(void*, int category, SDL_LogPriority priority, const char* message) {
  // The category is reduced to whether it is input, and with no output set the message is dropped.
  if (const LogOutput output = g_logOutput) output(category == SDL_LOG_CATEGORY_INPUT, FromSdl(priority), message);
}
}  // namespace

void set_input_log_priority_debug() {
  note_call(__func__);
  SDL_LogSetPriority(SDL_LOG_CATEGORY_INPUT, SDL_LOG_PRIORITY_DEBUG);
}

void set_log_output(LogOutput output) {
  note_call(__func__);
  // Stored before the callback is installed, so the first forwarded message already finds the new
  // output. A null output silences SDL's log and does not bring back its default output.
  g_logOutput = output;
  SDL_LogSetOutputFunction(&ForwardLog, nullptr);
}

void get_render_scale(SDL_Renderer* renderer, float* x, float* y) {
  note_call(__func__);
  *x = *y = 1.0f;
  SDL_RenderGetScale(renderer, x, y);
}
bool get_render_output_size(SDL_Renderer* renderer, int* width, int* height) {
  note_call(__func__);
  return SDL_GetRendererOutputSize(renderer, width, height) == 0;
}
SDL_Texture* create_static_rgba_texture(SDL_Renderer* renderer, int width, int height, const void* pixels) {
  note_call(__func__);
  // ABGR8888 names a packed 32-bit value, whose bytes in little-endian memory run R, G, B, A.
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (texture == nullptr) return nullptr;
  // The upload copies the pixels, so the caller may free them afterwards. If it fails, the texture
  // is destroyed here because the caller gets only null.
  if (SDL_UpdateTexture(texture, nullptr, pixels, width * 4) != 0) {
    SDL_DestroyTexture(texture);
    return nullptr;
  }
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  return texture;
}
void destroy_texture(SDL_Texture* texture) { note_call(__func__); SDL_DestroyTexture(texture); }

IOStream* io_from_file(const char* path, const char* mode) { note_call(__func__); return SDL_RWFromFile(path, mode); }
// The stream is freed even when the result is false, so it must not be used or closed again.
bool close_io(IOStream* stream) { note_call(__func__); return SDL_RWclose(stream) == 0; }
int64_t get_io_size(IOStream* stream) { note_call(__func__); return SDL_RWsize(stream); }
bool seek_io(IOStream* stream, int64_t offset) {
  note_call(__func__);
  // SDL returns the new position, so the comparison catches both an error and a seek that ended
  // elsewhere.
  return SDL_RWseek(stream, offset, RW_SEEK_SET) == offset;
}
size_t read_io(IOStream* stream, void* buffer, size_t byteCount) {
  note_call(__func__);
  // An element size of 1 makes the returned count bytes, partial reads included: asking for 100
  // with 30 left gives 30.
  return SDL_RWread(stream, buffer, 1, byteCount);
}
}  // namespace tessera::sdl
