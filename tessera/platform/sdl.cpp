// SDL3's calls and meanings over SDL2.
#include "tessera/platform/sdl.h"

#include <atomic>

namespace tessera::sdl {
EventType event_type(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: return EventType::Quit;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_MOVED: return EventType::WindowMoved;
        case SDL_WINDOWEVENT_RESIZED: return EventType::WindowResized;
        case SDL_WINDOWEVENT_SIZE_CHANGED: return EventType::WindowPixelSizeChanged;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: return EventType::WindowDisplayScaleChanged;
        default: return EventType::WindowOther;
      }
    case SDL_KEYDOWN: return EventType::KeyDown;
    case SDL_MOUSEWHEEL: return EventType::MouseWheel;
    case SDL_CONTROLLERDEVICEADDED: return EventType::GamepadAdded;
    case SDL_CONTROLLERDEVICEREMOVED: return EventType::GamepadRemoved;
    case SDL_CONTROLLERDEVICEREMAPPED: return EventType::GamepadRemapped;
    default: return event.type >= SDL_USEREVENT && event.type < SDL_LASTEVENT ? EventType::User : EventType::Other;
  }
}

std::optional<JoystickId> gamepad_joystick_id(const SDL_Event& event) {
  if (event.type == SDL_CONTROLLERDEVICEADDED) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(event.cdevice.which);
    if (id < 0) return std::nullopt;
    return id;
  }
  return event.cdevice.which;
}

bool is_alt_return(const SDL_Event& event) {
  return event.type == SDL_KEYDOWN && event.key.repeat == 0 && event.key.keysym.sym == SDLK_RETURN &&
         (event.key.keysym.mod & KMOD_ALT) != 0;
}

bool set_hint(const char* name, const char* value) { return SDL_SetHint(name, value) == SDL_TRUE; }
bool init_video_and_events() { return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0; }
bool disable_screen_saver() {
  SDL_DisableScreenSaver();
  return true;
}
bool enable_screen_saver() {
  SDL_EnableScreenSaver();
  return true;
}
bool add_event_watch(SDL_EventFilter filter, void* userdata) {
  SDL_AddEventWatch(filter, userdata);
  return true;
}
void remove_event_watch(SDL_EventFilter filter, void* userdata) { SDL_DelEventWatch(filter, userdata); }

uint32_t register_events(int count) {
  const Uint32 first = SDL_RegisterEvents(count);
  return first == static_cast<Uint32>(-1) ? 0 : first;
}

bool push_user_event(uint32_t type) {
  SDL_Event event{};
  event.type = type;
  return SDL_PushEvent(&event) == 1;
}

SDL_Window* create_window(const WindowCreateInfo& info) {
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (info.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (info.vulkan) flags |= SDL_WINDOW_VULKAN;
  return SDL_CreateWindow(info.title, info.x, info.y, info.width, info.height, flags);
}

bool set_window_minimum_size(SDL_Window* window, int width, int height) {
  SDL_SetWindowMinimumSize(window, width, height);
  return true;
}

bool set_window_icon_rgba(SDL_Window* window, const uint8_t* pixels, uint32_t width, uint32_t height,
                          bool* surfaceFailed) {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), static_cast<int>(width),
                                         static_cast<int>(height), 32, static_cast<int>(width * 4), SDL_PIXELFORMAT_RGBA32);
  *surfaceFailed = surface == nullptr;
  if (surface == nullptr) return false;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
  return true;
}

bool show_window(SDL_Window* window) {
  SDL_ShowWindow(window);
  return true;
}

bool get_window_size(SDL_Window* window, int* width, int* height) {
  SDL_GetWindowSize(window, width, height);
  return true;
}

bool get_window_size_in_pixels(SDL_Window* window, int* width, int* height) {
  SDL_GetWindowSizeInPixels(window, width, height);
  return true;
}

float get_window_display_scale(SDL_Window* window) {
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GetWindowSizeInPixels(window, &pw, &ph);
  return w > 0 && pw > 0 ? static_cast<float>(pw) / static_cast<float>(w) : 1.0f;
}

bool window_hidden(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0; }
bool window_minimized(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0; }
bool window_has_input_focus(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}
bool window_fullscreen(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; }
// SDL2 marks exclusive fullscreen as FULLSCREEN without the DESKTOP bit.
bool window_has_fullscreen_mode(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
}

bool set_window_fullscreen(SDL_Window* window, bool fullscreen, bool exclusive) {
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
  if (!window_has_fullscreen_mode(window)) return std::nullopt;
  SDL_DisplayMode mode{};
  if (SDL_GetWindowDisplayMode(window, &mode) != 0) return std::nullopt;
  return FromSdl(mode);
}

std::optional<DisplayMode> desktop_mode_of_window(SDL_Window* window) {
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode mode{};
  if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0) return std::nullopt;
  return FromSdl(mode);
}

std::optional<DisplayMode> closest_fullscreen_mode(SDL_Window* window, int width, int height, float refreshRate) {
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0) return std::nullopt;
  SDL_DisplayMode want{};
  want.w = width;
  want.h = height;
  want.refresh_rate = static_cast<int>(refreshRate + 0.5f);
  SDL_DisplayMode got{};
  if (SDL_GetClosestDisplayMode(display, &want, &got) == nullptr) return std::nullopt;
  return FromSdl(got);
}

bool set_window_fullscreen_mode(SDL_Window* window, const DisplayMode& mode) {
  SDL_DisplayMode sdlMode{};
  sdlMode.w = mode.width;
  sdlMode.h = mode.height;
  sdlMode.refresh_rate = static_cast<int>(mode.refreshRate + 0.5f);
  return SDL_SetWindowDisplayMode(window, &sdlMode) == 0;
}

bool restore_window(SDL_Window* window) {
  SDL_RestoreWindow(window);
  return true;
}
bool set_window_size(SDL_Window* window, int width, int height) {
  SDL_SetWindowSize(window, width, height);
  return true;
}
bool set_window_position(SDL_Window* window, int x, int y) {
  SDL_SetWindowPosition(window, x, y);
  return true;
}
bool set_window_title(SDL_Window* window, const char* title) {
  SDL_SetWindowTitle(window, title);
  return true;
}
// SDL2 applies window operations at once; pumping delivers their results.
bool sync_window(SDL_Window*) {
  SDL_PumpEvents();
  return true;
}

SDL_Renderer* create_renderer(SDL_Window* window) {
  // A software renderer over the window's native framebuffer, not one over an OpenGL context (or the GL-backed
  // framebuffer): it draws the overlay alone, on the window's thread.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}
bool set_render_logical_presentation_disabled(SDL_Renderer* renderer, int, int) {
  return SDL_RenderSetLogicalSize(renderer, 0, 0) == 0;
}
bool set_render_scale(SDL_Renderer* renderer, float scale) { return SDL_RenderSetScale(renderer, scale, scale) == 0; }

char* get_pref_path(const char* application) { return SDL_GetPrefPath(nullptr, application); }
char* get_base_path() { return SDL_GetBasePath(); }
bool init_gamepad_subsystems() {
  return SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) == 0;
}

uint64_t ticks_ms() { return SDL_GetTicks64(); }
const char* error_text() { return SDL_GetError(); }

namespace {
std::atomic<LogOutput> g_logOutput{nullptr};

LogPriority FromSdl(SDL_LogPriority priority) {
  switch (priority) {
    case SDL_LOG_PRIORITY_VERBOSE: return LogPriority::Verbose;
    case SDL_LOG_PRIORITY_DEBUG: return LogPriority::Debug;
    case SDL_LOG_PRIORITY_INFO: return LogPriority::Info;
    case SDL_LOG_PRIORITY_WARN: return LogPriority::Warn;
    case SDL_LOG_PRIORITY_ERROR: return LogPriority::Error;
    default: return LogPriority::Critical;
  }
}

void ForwardLog(void*, int category, SDL_LogPriority priority, const char* message) {
  if (const LogOutput output = g_logOutput) output(category == SDL_LOG_CATEGORY_INPUT, FromSdl(priority), message);
}
}  // namespace

void set_input_log_priority_debug() { SDL_LogSetPriority(SDL_LOG_CATEGORY_INPUT, SDL_LOG_PRIORITY_DEBUG); }

void set_log_output(LogOutput output) {
  g_logOutput = output;
  SDL_LogSetOutputFunction(&ForwardLog, nullptr);
}

void get_render_scale(SDL_Renderer* renderer, float* x, float* y) {
  *x = *y = 1.0f;
  SDL_RenderGetScale(renderer, x, y);
}
bool get_render_output_size(SDL_Renderer* renderer, int* width, int* height) {
  return SDL_GetRendererOutputSize(renderer, width, height) == 0;
}
SDL_Texture* create_static_rgba_texture(SDL_Renderer* renderer, int width, int height, const void* pixels) {
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (texture == nullptr) return nullptr;
  if (SDL_UpdateTexture(texture, nullptr, pixels, width * 4) != 0) {
    SDL_DestroyTexture(texture);
    return nullptr;
  }
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  return texture;
}
void destroy_texture(SDL_Texture* texture) { SDL_DestroyTexture(texture); }

IOStream* io_from_file(const char* path, const char* mode) { return SDL_RWFromFile(path, mode); }
bool close_io(IOStream* stream) { return SDL_RWclose(stream) == 0; }
int64_t get_io_size(IOStream* stream) { return SDL_RWsize(stream); }
bool seek_io(IOStream* stream, int64_t offset) { return SDL_RWseek(stream, offset, RW_SEEK_SET) == offset; }
size_t read_io(IOStream* stream, void* buffer, size_t byteCount) { return SDL_RWread(stream, buffer, 1, byteCount); }
}  // namespace tessera::sdl
