// The layer's SDL window, its events as TesseraEvent records, the pause rule, display modes
// and the frame-buffer size.
#include "tessera/window/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tessera/core/config.h"
#include "tessera/core/logging.h"
#include "tessera/frame/overlay_hooks.h"
#include "tessera/gpu/gpu.h"
#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/platform/surface_descriptor.h"
#include "tessera/window/input.h"
#include "tessera/window/render_mode.h"

namespace tessera::window {
namespace {
constexpr Module Log{"tessera::window"};

// Null before create_window and after destroy_window; the functions below test it, so they may be
// called without a window.
SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
// Emptied and refilled by each poll_events call, which hands out a pointer into it.
std::vector<TesseraEvent> g_events;
TesseraDisplayMode g_displayMode = TESSERA_DISPLAY_WINDOWED;
// 0 means no fixed scale: the frame buffer then follows the window's pixel size. A positive value
// multiplies the logical EFB size.
float g_frameBufferScale = 0.0f;
bool g_frameBufferAspectFit = true;
bool g_forceAspect169 = false;
bool g_presentSurfaceFill = false;
// The locked aspect as numerator and denominator; 0 in both means no lock.
int32_t g_presentAspectWidth = 0;
int32_t g_presentAspectHeight = 0;
bool g_surfaceReady = true;
// Set once the window has had input focus for the first time. Until then a missing focus does not
// pause, so a window that opens in the background still starts.
bool g_gotFocus = false;
// The pause state last announced to the host, kept so that a record is added on a change and not
// for each event.
bool g_lastPaused = false;
// Raised wherever the size may have changed and lowered in sync_frame_buffer_size.
std::atomic<bool> g_nativeResizePending{false};
// The size last handed to the swapchain, not the current one; the difference between the two is
// what triggers a resize.
TesseraWindowSize g_windowSize{};

// What the window's thread last read of the window through SDL: the frame worker and the presenter see the window
// through these, since SDL is called on that thread only.
struct WindowReading {
  int width = 0;
  int height = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;
  float scale = 1.0f;
  RendererView renderer{};
};
// Guards g_reading and g_rendererScalePending, the two values that are exchanged between the
// window's thread and the others.
std::mutex g_readingMutex;
WindowReading g_reading;
// Starts as paused, so other threads hold back until the window's thread has made its first
// reading.
std::atomic<bool> g_pausedReading{true};
// A renderer scale that a frame begin on the worker asked for, set on the window's thread at its next pump.
std::optional<TesseraWindowSize> g_rendererScalePending;
std::thread::id g_windowThread;

bool OnWindowThread() { return std::this_thread::get_id() == g_windowThread; }

WindowReading ReadWindow() {
  WindowReading reading;
  if (!sdl::get_window_size(g_window, &reading.width, &reading.height)) {
    Log.fatal("Failed to get window size: {}", SDL_GetError());
  }
  if (!sdl::get_window_size_in_pixels(g_window, &reading.pixelWidth, &reading.pixelHeight)) {
    Log.fatal("Failed to get window size in pixels: {}", SDL_GetError());
  }
  // A window 1280 units wide with 2560 pixels has scale 2. A zero width, as a minimized window can
  // report, gives 1 instead of a division by zero.
  reading.scale = reading.width > 0 && reading.pixelWidth > 0
                      ? static_cast<float>(reading.pixelWidth) / static_cast<float>(reading.width)
                      : 1.0f;
  // These values stand when there is no renderer: scale 1 and the window's own pixels as output.
  // An existing renderer overwrites them below.
  reading.renderer = {1.0f, 1.0f, reading.pixelWidth, reading.pixelHeight};
  if (g_renderer != nullptr) {
    sdl::get_render_scale(g_renderer, &reading.renderer.scaleX, &reading.renderer.scaleY);
    sdl::get_render_output_size(g_renderer, &reading.renderer.outputWidth, &reading.renderer.outputHeight);
  }
  return reading;
}

// The window's thread reads the window afresh and records it; any other thread gets what it recorded last.
WindowReading CurrentReading() {
  // SDL is asked before the mutex is taken, so another thread waits for the copy at most and not
  // for the window system.
  if (g_window != nullptr && OnWindowThread()) {
    const WindowReading reading = ReadWindow();
    std::lock_guard lock(g_readingMutex);
    g_reading = reading;
    return reading;
  }
  std::lock_guard lock(g_readingMutex);
  return g_reading;
}

void ApplyPendingRendererScale() {
  std::optional<TesseraWindowSize> size;
  {
    std::lock_guard lock(g_readingMutex);
    // The swap takes the request and empties its place in one locked step. A request that arrives
    // during the SDL calls below stays for the next pump, and a newer one replaces an older one
    // that was not yet applied.
    size.swap(g_rendererScalePending);
  }
  if (!size || g_renderer == nullptr) return;
  sdl::set_render_logical_presentation_disabled(g_renderer, static_cast<int>(size->native_fb_width),
                                                static_cast<int>(size->native_fb_height));
  sdl::set_render_scale(g_renderer, size->scale);
}

// After the window's events were pumped: what changed is set and recorded for the other threads.
void RecordAfterPump() {
  if (g_window == nullptr) return;
  // The pending scale goes first so that the reading on the next line already contains it.
  ApplyPendingRendererScale();
  CurrentReading();
  // Called for its side effect: it refreshes g_pausedReading, which the other threads see. The
  // answer itself is not needed.
  is_paused();
}

bool SetHint(const char* name, const char* value) {
  if (sdl::set_hint(name, value)) return true;
  Log.error("Error setting {}: {}", name, SDL_GetError());
  return false;
}

// May run inside the system's modal resize loop, before the events are polled.
int lifecycle_event_watch(void*, SDL_Event* event) {
  // Nothing but the atomic flag is touched here, since the modal loop can call this in the middle
  // of other work. The matching host records are made later, in process_event.
  switch (sdl::event_type(*event)) {
    case sdl::EventType::WindowResized:
    case sdl::EventType::WindowPixelSizeChanged:
    case sdl::EventType::WindowDisplayScaleChanged:
      g_nativeResizePending = true;
      break;
    default:
      break;
  }
  // SDL ignores what an event watch returns, so this does not filter the event out.
  return 0;
}

// Rounds to the nearest whole side and keeps it at 1 or more: 938.67 becomes 939 and 0.2 becomes
// 1, since a texture side of 0 is not usable.
int32_t RoundSide(double value) {
  const auto rounded = static_cast<int64_t>(std::llround(value));
  return static_cast<int32_t>(std::max<int64_t>(rounded, 1));
}

// The record is zeroed before its kind is set, so payload fields that the caller leaves alone read
// as 0. The reference holds until the next AddEvent, which may move the vector's storage.
TesseraEvent& AddEvent(uint32_t kind) {
  TesseraEvent& event = g_events.emplace_back();
  std::memset(&event, 0, sizeof(event));
  event.kind = kind;
  return event;
}

// The size is read now and not taken from the SDL event, so several resize events in one poll all
// report the current window.
void AddSizeEvent(uint32_t kind) { AddEvent(kind).windowSize = get_window_size(); }

void process_event(const SDL_Event& event) {
  // The overlay sees each event first, including kinds that get no translated record below.
  gfx::overlay_hooks().process_event(event);
  switch (sdl::event_type(event)) {
    case sdl::EventType::Quit:
      AddEvent(TESSERA_EXIT);
      break;
    case sdl::EventType::WindowMoved:
      AddEvent(TESSERA_WINDOW_MOVED).windowPos = {event.window.data1, event.window.data2};
      break;
    case sdl::EventType::WindowResized:
    // One change can raise both SDL events and then yields two resize records; the host should
    // treat them as repeatable.
    case sdl::EventType::WindowPixelSizeChanged:
      AddSizeEvent(TESSERA_WINDOW_RESIZED);
      break;
    case sdl::EventType::WindowDisplayScaleChanged:
      AddSizeEvent(TESSERA_DISPLAY_SCALE_CHANGED);
      break;
    case sdl::EventType::KeyDown:
      if (sdl::is_alt_return(event)) {
        // The window itself is asked, so exclusive fullscreen counts as fullscreen as well, and
        // Alt+Return leaves it for the windowed mode.
        set_display_mode(get_fullscreen() ? TESSERA_DISPLAY_WINDOWED : TESSERA_DISPLAY_BORDERLESS);
        g_nativeResizePending = true;
      }
      break;
    case sdl::EventType::MouseWheel:
      input::set_mouse_scroll(event.wheel.preciseX, event.wheel.preciseY);
      break;
    case sdl::EventType::GamepadAdded:
      if (const auto id = sdl::gamepad_joystick_id(event)) {
        // A refused device still produces the record, with kRefusedController as its id, so the
        // host must test for that value before using it.
        AddEvent(TESSERA_CONTROLLER_ADDED).controller = input::add_controller(*id);
      }
      break;
    case sdl::EventType::GamepadRemoved:
      if (const auto id = sdl::gamepad_joystick_id(event)) {
        // The controller is gone by the time the host reads the record, so its id serves to drop
        // the host's own state and no longer finds a controller.
        input::remove_controller(*id);
        AddEvent(TESSERA_CONTROLLER_REMOVED).controller = static_cast<uint32_t>(*id);
      }
      break;
    case sdl::EventType::GamepadRemapped:
      // A remapped controller is announced as added once more, so the host picks up its new state
      // through the path it already has. An unknown id adds nothing.
      if (const auto id = sdl::gamepad_joystick_id(event); id && input::refresh_controller(*id)) {
        AddEvent(TESSERA_CONTROLLER_ADDED).controller = static_cast<uint32_t>(*id);
      }
      break;
    case sdl::EventType::User:
      // The layer's own events are numbered from g_sdlCustomEventsStart; user events with another
      // number pass through as the raw record alone.
      if (static_cast<int32_t>(event.type) ==
          g_sdlCustomEventsStart + static_cast<int32_t>(CustomEvent::FrameBufferResize)) {
        AddSizeEvent(TESSERA_WINDOW_RESIZED);
      }
      break;
    default:
      break;
  }
  // Checked after the switch because the event just handled may have changed focus or visibility.
  // The pause record thus follows the record of its cause and precedes the raw event.
  const bool paused = is_paused();
  if (paused != g_lastPaused) {
    g_lastPaused = paused;
    AddEvent(paused ? TESSERA_PAUSED : TESSERA_UNPAUSED);
  }
  // The untranslated event closes each group, so a host that handles SDL events itself misses none
  // of those processed here.
  AddEvent(TESSERA_SDL_EVENT).sdl = event;
}

void RequestResize() {
  if (g_window == nullptr) return;
  // The flag and the event serve different readers: the flag tells the frame side to recompute,
  // while the event wakes a paused poll and becomes a resize record. If the push fails, the flag
  // still stands.
  g_nativeResizePending = true;
  if (!sdl::push_user_event(static_cast<uint32_t>(g_sdlCustomEventsStart) +
                            static_cast<uint32_t>(CustomEvent::FrameBufferResize))) {
    Log.warn("Failed to push SDL event for future resize: {}", SDL_GetError());
  }
}

// What a display-mode change did to the window.
enum class ModeChange { Applied, Unchanged, Failed };

ModeChange Applied(bool succeeded) { return succeeded ? ModeChange::Applied : ModeChange::Failed; }

ModeChange ApplyExclusiveMode() {
  const auto desktop = sdl::desktop_mode_of_window(g_window);
  if (!desktop) return ModeChange::Failed;
  const uint32_t interpolationFps = gx::detail::g_frameInterpolationFps;
  // The request follows the interpolation rate when that is above 60: a setting of 120 asks for
  // 120 Hz, while 0, 30 or 60 ask for 60 Hz.
  const float refresh = interpolationFps > 60 ? static_cast<float>(interpolationFps) : 60.0f;
  const auto closest = sdl::closest_fullscreen_mode(g_window, desktop->width, desktop->height, refresh);
  if (!closest) {
    Log.warn("No exclusive fullscreen mode near {:.0f} Hz is available: {}", refresh, SDL_GetError());
    // Nothing has been done to the window at this point, so the caller keeps the recorded mode
    // instead of treating this as a failed switch.
    return ModeChange::Unchanged;
  }
  const auto current = sdl::window_fullscreen_mode(g_window);
  // Both tests are needed: a mode may be assigned while the window is not fullscreen, and a
  // fullscreen window without one is borderless.
  const bool exclusiveNow = current.has_value() && sdl::window_fullscreen(g_window);
  // Asking again for the mode that is already in use would blank the screen and force a resize for
  // nothing.
  if (exclusiveNow && current->width == closest->width && current->height == closest->height &&
      current->refreshRate == closest->refreshRate) {
    return ModeChange::Unchanged;
  }
  // A borderless window leaves fullscreen first, so the exclusive mode is assigned to an ordinary
  // window.
  if (!exclusiveNow && sdl::window_fullscreen(g_window) && !sdl::set_window_fullscreen(g_window, false, false)) {
    return ModeChange::Failed;
  }
  // The mode is assigned before fullscreen is entered, since entering uses whichever mode the
  // window holds at that time.
  if (!sdl::set_window_fullscreen_mode(g_window, *closest) || !sdl::set_window_fullscreen(g_window, true, true)) {
    return ModeChange::Failed;
  }
  Log.info("Exclusive fullscreen requested at {}x{} {:.3f} Hz", closest->width, closest->height,
           closest->refreshRate);
  return ModeChange::Applied;
}

ModeChange ApplyDisplayMode(TesseraDisplayMode mode) {
  switch (mode) {
    case TESSERA_DISPLAY_WINDOWED:
      // Fullscreen is left before the exclusive mode is cleared; the && skips the second step when
      // the first one fails.
      return Applied(sdl::set_window_fullscreen(g_window, false, false) && sdl::clear_window_fullscreen_mode(g_window));
    case TESSERA_DISPLAY_BORDERLESS:
      // Coming from exclusive mode, the window returns to normal first. A window without an
      // assigned mode skips this and goes straight to borderless.
      if (sdl::window_has_fullscreen_mode(g_window) && !sdl::set_window_fullscreen(g_window, false, false)) {
        return ModeChange::Failed;
      }
      return Applied(sdl::clear_window_fullscreen_mode(g_window) && sdl::set_window_fullscreen(g_window, true, false));
    case TESSERA_DISPLAY_EXCLUSIVE: return ApplyExclusiveMode();
  }
  // Reached for a value outside the enumeration, which matches no case.
  return ModeChange::Failed;
}
}  // namespace

Size initial_window_size(int32_t width, int32_t height) {
  // One missing side discards both: 800 by 0 opens at 1280 by 960. With both given, each is raised
  // on its own, so 320 by 700 opens at 640 by 700.
  if (width == 0 || height == 0) return {1280, 960};
  return {static_cast<uint32_t>(std::max(width, 640)), static_cast<uint32_t>(std::max(height, 480))};
}

// The rules are tried in order: forced 16:9, then the EFB's own shape, then the window's shape at
// a fixed scale, and last the window's pixels as they are. Within a rule a positive scale sizes
// from the EFB and 0 sizes from the window.
Size frame_buffer_size(Size pixels, Size efb, FrameBufferRules rules) {
  const double pw = pixels.width, ph = pixels.height, ew = efb.width, eh = efb.height;
  const float s = rules.scale;
  int32_t fw = 0, fh = 0;
  // A window without pixels has no area to fit 16:9 into, so it falls through to the next rule.
  if (rules.forceAspect169 && pixels.width > 0 && pixels.height > 0) {
    if (s > 0.0f) {
      // The side that is kept is the one that lets the 16:9 area cover the scaled EFB. For 640 by
      // 528 at scale 2 the height stays 1056 and the width grows to 1877.
      if (static_cast<float>(ew) / static_cast<float>(eh) > 16.0f / 9.0f) {
        fw = RoundSide(s * ew);
        fh = RoundSide(fw * 0.5625);
      } else {
        fh = RoundSide(s * eh);
        fw = RoundSide(fh * 16.0 / 9.0);
      }
    } else {
      // The largest 16:9 area inside the window: 1920 by 1200 gives a width of min(2133, 1920) and
      // a height of min(1080, 1200), so 1920 by 1080.
      fw = std::min(RoundSide(ph * 16.0 / 9.0), static_cast<int32_t>(pixels.width));
      fh = std::min(RoundSide(pw * 0.5625), static_cast<int32_t>(pixels.height));
    }
  } else if (rules.aspectFit) {
    if (s > 0.0f) {
      fw = RoundSide(ew * s);
      fh = RoundSide(eh * s);
    } else {
      // The tighter side decides, and the factor does not drop below 1. A 1280 by 960 window gives
      // min(2, 1.818), so 1164 by 960; a 320 by 240 window still renders the full 640 by 528.
      const double r = std::max(std::min(pw / ew, ph / eh), 1.0);
      fw = RoundSide(ew * r);
      fh = RoundSide(eh * r);
    }
  } else if (s > 0.0f) {
    double a = ph > 0 ? pw / ph : 1.0;
    if (a <= 0) a = 1.0;
    // The floor keeps a very narrow window from asking for an enormous height. At scale 1, 100 by
    // 1000 has aspect 0.1, is raised to 8/27 and gives 640 by 2160 instead of 640 by 6400.
    a = std::max(a, 8.0 / 27.0);
    // The EFB side that the window's shape stretches least is kept, so neither side falls below
    // the scaled EFB. With 640 by 528 at scale 1, a 1920 by 1080 window gives 939 by 528.
    if (a >= ew / eh) {
      fh = RoundSide(s * eh);
      fw = RoundSide(fh * a);
    } else {
      fw = RoundSide(s * ew);
      fh = RoundSide(fw / a);
    }
  } else {
    // A minimized window can report 0 pixels; 1 keeps the size valid.
    fw = std::max<int32_t>(static_cast<int32_t>(pixels.width), 1);
    fh = std::max<int32_t>(static_cast<int32_t>(pixels.height), 1);
  }
  return {static_cast<uint32_t>(std::max(fw, 1)), static_cast<uint32_t>(std::max(fh, 1))};
}

bool initialize() {
  // Set ahead of SDL's start so that the first window already obeys it. SetHint logs its own
  // failure, which is why these returns add no message.
  if (!SetHint("SDL_ORIENTATIONS", "LandscapeLeft LandscapeRight")) return false;
  if (!sdl::init_video_and_events()) {
    Log.error("Error initializing SDL: {}", SDL_GetError());
    return false;
  }
  if (!SetHint("SDL_SCREENSAVER_INHIBIT_ACTIVITY_NAME", g_config.applicationName)) return false;
  if (!SetHint("SDL_JOYSTICK_HIDAPI_GAMECUBE_RUMBLE_BRAKE", "1")) return false;
  if (!sdl::disable_screen_saver()) {
    Log.error("Error disabling screensaver: {}", SDL_GetError());
    return false;
  }
  // Without this hint SDL drops controller input while the window lacks focus.
  // set_background_input changes it later.
  if (g_config.backgroundInput && !SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1")) return false;
  return true;
}

bool initialize_event_watch() {
  // The function and the null argument must be the same pair that shutdown passes, because SDL
  // finds the watch to remove by both.
  if (!sdl::add_event_watch(lifecycle_event_watch, nullptr)) {
    Log.error("Error adding SDL event watch: {}", SDL_GetError());
    return false;
  }
  return true;
}

bool create_window(TesseraBackend backend) {
  const Size size = initial_window_size(g_config.windowWidth, g_config.windowHeight);
  sdl::WindowCreateInfo info{};
  info.title = g_config.applicationName;
  // Validity has its own flag because 0, 0 is a position one may really want.
  info.x = g_config.windowPositionValid ? g_config.windowX : sdl::kWindowPosCentered;
  info.y = g_config.windowPositionValid ? g_config.windowY : sdl::kWindowPosCentered;
  info.width = static_cast<int>(size.width);
  info.height = static_cast<int>(size.height);
  info.fullscreen = g_config.fullscreenAtStart != 0;
  info.vulkan = backend == TESSERA_BACKEND_VULKAN;
  g_window = sdl::create_window(info);
  // The creating thread becomes the window's thread. Events must be pumped from it too, or the
  // reading that the other threads depend on is not refreshed.
  g_windowThread = std::this_thread::get_id();
  if (g_window == nullptr) {
    Log.error("Failed to create window: {}", SDL_GetError());
    return false;
  }
  // The same floor that initial_window_size applies, now for resizing by the user.
  sdl::set_window_minimum_size(g_window, 640, 480);
  // The record must agree with how the window was opened, because set_display_mode returns early
  // when asked for the mode it finds here.
  g_displayMode = g_config.fullscreenAtStart != 0 ? TESSERA_DISPLAY_BORDERLESS : TESSERA_DISPLAY_WINDOWED;
  if (g_config.iconPixels != nullptr) {
    // Tells two failures apart: an image surface that could not be made is fatal, an icon the
    // window system refused is a warning.
    bool surfaceFailed = false;
    if (!sdl::set_window_icon_rgba(g_window, g_config.iconPixels, g_config.iconWidth, g_config.iconHeight,
                                   &surfaceFailed)) {
      if (surfaceFailed) Log.fatal("Failed to create icon surface: {}", SDL_GetError());
      Log.warn("Failed to set window icon: {}", SDL_GetError());
    }
  }
  return true;
}

bool create_renderer() {
  g_renderer = sdl::create_renderer(g_window);
  if (g_renderer == nullptr) {
    Log.error("Failed to create renderer: {}", SDL_GetError());
    return false;
  }
  return true;
}

void show_window() {
  if (g_window != nullptr && !sdl::show_window(g_window)) Log.warn("Failed to show window: {}", SDL_GetError());
}

void destroy_window() {
  // The renderer draws into the window and so goes first.
  if (g_renderer != nullptr) sdl::destroy_renderer(g_renderer);
  g_renderer = nullptr;
  if (g_window != nullptr) {
    // The GPU side lets go of the handle while it still names a live window.
    webgpu::utils::ForgetWindow(g_window);
    sdl::destroy_window(g_window);
  }
  g_window = nullptr;
  {
    std::lock_guard lock(g_readingMutex);
    // Other threads now read a size of 0 instead of the old window's. The pending scale goes as
    // well, or it would be applied to the renderer of the next window.
    g_reading = {};
    g_rendererScalePending.reset();
  }
  g_pausedReading = true;
  g_windowSize = {};
  // The next window gets the same allowance before its first focus as this one had.
  g_gotFocus = false;
  g_lastPaused = false;
}

void shutdown() {
  // Removed before the window is destroyed, so events raised by the teardown no longer reach the
  // watch. sdl::quit comes last because the steps before it still call SDL.
  sdl::remove_event_watch(lifecycle_event_watch, nullptr);
  destroy_window();
  if (!sdl::enable_screen_saver()) Log.warn("Error enabling screensaver: {}", SDL_GetError());
  g_events.clear();
  sdl::quit();
}

namespace {
bool ReadPaused() {
  // A hidden window pauses whatever the configuration says, even before its first focus.
  if (sdl::window_hidden(g_window)) return true;
  const bool focused = sdl::window_has_input_focus(g_window);
  // The first focus is recorded here and the answer is not paused either way; the focus rule
  // applies from the next call on.
  if (!g_gotFocus) {
    g_gotFocus = focused;
    return false;
  }
  return g_config.pauseOnFocusLoss && (sdl::window_minimized(g_window) || !focused);
}
}  // namespace

bool is_paused() {
  // These two conditions hold on every thread and come before any SDL call, so is_paused may be
  // called without a window.
  if (g_window == nullptr || !g_surfaceReady) return true;
  if (!OnWindowThread()) return g_pausedReading;
  const bool paused = ReadPaused();
  g_pausedReading = paused;
  return paused;
}

const TesseraEvent* poll_events() {
  g_events.clear();
  // The wheel is cleared at the start of each poll, so a movement does not carry over into a poll
  // without wheel events.
  input::set_mouse_scroll(0.0f, 0.0f);
  // A paused window waits for the event that wakes it; without a window no event would come.
  if (g_window != nullptr && is_paused()) {
    SDL_Event event;
    // This blocks the calling thread until an event arrives. That event is already off the queue,
    // so it is processed here and the loop below takes the rest.
    if (!sdl::wait_event(&event)) {
      Log.warn("SDL_WaitEvent failed: {}", SDL_GetError());
    } else {
      process_event(event);
    }
  }
  SDL_Event event;
  while (sdl::poll_event(&event)) process_event(event);
  // Runs after the queue is drained, so the other threads get the state that results from all the
  // events of this poll.
  RecordAfterPump();
  // The list ends with this record instead of a count, so it holds at least one entry. The pointer
  // returned is valid until the next poll.
  AddEvent(TESSERA_NONE);
  return g_events.data();
}

void pump_events() {
  // Waits for window changes that were asked for earlier, so the reading taken below shows their
  // result. The pumped events stay queued for the next poll_events.
  if (g_window != nullptr) sdl::sync_window(g_window);
  sdl::pump_events();
  RecordAfterPump();
}

bool is_presentable() { return g_window != nullptr && g_surfaceReady; }
void set_surface_ready(bool ready) { g_surfaceReady = ready; }

TesseraWindowSize get_window_size() {
  // Works on any thread: the window's own reads afresh, the others compute from the recorded
  // reading.
  const WindowReading reading = CurrentReading();
  const auto [efbWidth, efbHeight] = vi::configured_fb_size();
  // Negative sizes are cut to 0 before the cast, which would otherwise turn them into huge
  // unsigned values.
  const Size pixels{static_cast<uint32_t>(std::max(reading.pixelWidth, 0)),
                    static_cast<uint32_t>(std::max(reading.pixelHeight, 0))};
  const Size fb = frame_buffer_size(pixels, {efbWidth, efbHeight},
                                    {g_frameBufferScale, g_frameBufferAspectFit, g_forceAspect169});
  return TesseraWindowSize{static_cast<uint32_t>(std::max(reading.width, 0)),
                           static_cast<uint32_t>(std::max(reading.height, 0)),
                           fb.width,
                           fb.height,
                           pixels.width,
                           pixels.height,
                           reading.scale};
}

RendererView renderer_view() { return CurrentReading().renderer; }

SDL_Window* get_sdl_window() { return g_window; }
SDL_Renderer* get_sdl_renderer() { return g_renderer; }

bool native_resize_pending() { return g_nativeResizePending; }

bool native_window_size_matches(uint32_t width, uint32_t height) {
  // Without a window or a size there is nothing to compare, and true keeps the caller from
  // starting a resize.
  if (width == 0 || height == 0 || g_window == nullptr) return true;
  const TesseraWindowSize size = get_window_size();
  return size.native_fb_width == width && size.native_fb_height == height;
}

void sync_frame_buffer_size() {
  // Lowered before the size is read: a change that arrives in between raises it again and is
  // handled by the next call. Clearing it afterwards could lose that change.
  g_nativeResizePending = false;
  const TesseraWindowSize size = get_window_size();
  if (size == g_windowSize) return;
  // The remembered scale is 0 until the first size is stored, so a fresh window logs no change.
  if (size.scale != g_windowSize.scale && g_windowSize.scale > 0.0f) Log.info("Display scale changed to {}", size.scale);
  g_windowSize = size;
  if (g_renderer != nullptr) {
    {
      std::lock_guard lock(g_readingMutex);
      g_rendererScalePending = size;
    }
    // On another thread the request stays in place until the window's thread pumps.
    if (OnWindowThread()) ApplyPendingRendererScale();
  }
  webgpu::resize_swapchain(size.fb_width, size.fb_height, size.native_fb_width, size.native_fb_height, false);
}

void request_frame_buffer_resize() { RequestResize(); }

void push_custom_event(CustomEvent event) {
  sdl::push_user_event(static_cast<uint32_t>(g_sdlCustomEventsStart + static_cast<int32_t>(event)));
}

void set_title(const char* title) {
  if (g_window != nullptr && !sdl::set_window_title(g_window, title)) {
    Log.warn("Failed to set window title: {}", SDL_GetError());
  }
}

void set_fullscreen(bool fullscreen) {
  // True means borderless, so calling this in exclusive mode with true switches to borderless.
  set_display_mode(fullscreen ? TESSERA_DISPLAY_BORDERLESS : TESSERA_DISPLAY_WINDOWED);
}
bool get_fullscreen() { return g_window != nullptr && sdl::window_fullscreen(g_window); }

void set_display_mode(TesseraDisplayMode mode) {
  if (g_window == nullptr) return;
  // The unsigned cast makes negative values large, so one comparison refuses both ends.
  if (static_cast<uint32_t>(mode) >= 3) {
    Log.warn("Ignoring invalid display mode {}", static_cast<int32_t>(mode));
    return;
  }
  // Exclusive mode goes on even when it is already set, because the interpolation rate may have
  // changed and with it the refresh rate to ask for.
  if (mode == g_displayMode && mode != TESSERA_DISPLAY_EXCLUSIVE) return;
  const ModeChange change = ApplyDisplayMode(mode);
  if (change == ModeChange::Failed) Log.warn("Failed to change display mode: {}", SDL_GetError());
  // A window left as it was (no exclusive mode near the rate, or the same one again) keeps its mode.
  if (change != ModeChange::Applied) return;
  g_displayMode = mode;
  // The window may not have its new size yet, so the recomputation is left to the flag and the
  // queued event.
  g_nativeResizePending = true;
  if (!sdl::push_user_event(static_cast<uint32_t>(g_sdlCustomEventsStart) +
                            static_cast<uint32_t>(CustomEvent::FrameBufferResize))) {
    Log.warn("Failed to queue fullscreen resize event: {}", SDL_GetError());
  }
}
TesseraDisplayMode get_display_mode() { return g_displayMode; }

void set_window_size(uint32_t width, uint32_t height) {
  if (g_window == nullptr) return;
  // A maximized window would not take the new size, so it is restored first. A failure there is
  // logged and the size is still tried.
  if (!sdl::restore_window(g_window)) Log.warn("Failed to un-maximize window: {}", SDL_GetError());
  if (!sdl::set_window_size(g_window, static_cast<int>(width), static_cast<int>(height))) {
    Log.warn("Failed to set window size: {}", SDL_GetError());
  }
}

void set_window_position(int32_t x, int32_t y) {
  if (g_window != nullptr && !sdl::set_window_position(g_window, x, y)) {
    Log.warn("Failed to set window position: {}", SDL_GetError());
  }
}

void center_window() {
  if (g_window != nullptr && !sdl::set_window_position(g_window, sdl::kWindowPosCentered, sdl::kWindowPosCentered)) {
    Log.warn("Failed to center window: {}", SDL_GetError());
  }
}

void set_background_input(bool enabled) { SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", enabled ? "1" : "0"); }

void set_frame_buffer_scale(float scale) {
  // Negative scales mean the same as 0: follow the window.
  scale = std::max(scale, 0.0f);
  if (scale == g_frameBufferScale) return;
  g_frameBufferScale = scale;
  RequestResize();
}

void set_frame_buffer_aspect(bool fit, bool force169) {
  // Both settings change together, so one call that alters both queues a single resize; an
  // unchanged pair queues none.
  if (fit == g_frameBufferAspectFit && force169 == g_forceAspect169) return;
  g_frameBufferAspectFit = fit;
  g_forceAspect169 = force169;
  RequestResize();
}

void set_frame_buffer_aspect_fit(bool fit) { set_frame_buffer_aspect(fit, g_forceAspect169); }

void set_force_aspect_16_9(bool force) { set_frame_buffer_aspect(g_frameBufferAspectFit, force); }

// This affects how the picture is placed at presentation and not the frame buffer's size, so no
// resize is requested.
void set_present_surface_fill(bool fill) { g_presentSurfaceFill = fill; }

int32_t lock_present_aspect_ratio(int32_t numerator, int32_t denominator) {
  if (numerator < 1 || denominator < 1) {
    unlock_present_aspect_ratio();
  } else {
    g_presentAspectWidth = numerator;
    g_presentAspectHeight = denominator;
  }
  // The answer is the numerator now in force: 16 after locking 16:9, and 0 when the arguments
  // removed the lock.
  return g_presentAspectWidth;
}

void unlock_present_aspect_ratio() {
  g_presentAspectWidth = 0;
  g_presentAspectHeight = 0;
}

bool get_present_aspect_ratio(float& aspect) {
  // The choices are tried in order: forced 16:9 overrides surface fill, which overrides a locked
  // ratio.
  if (g_forceAspect169) {
    aspect = 16.0f / 9.0f;
    return true;
  }
  if (g_presentSurfaceFill && g_window != nullptr) {
    const TesseraWindowSize size = get_window_size();
    if (size.native_fb_width > 0 && size.native_fb_height > 0) {
      aspect = static_cast<float>(size.native_fb_width) / static_cast<float>(size.native_fb_height);
    }
    return true;
  }
  if (g_presentAspectWidth >= 1 && g_presentAspectHeight >= 1) {
    // The locked ratio is corrected for the mode's pixel shape: 4:3 with a 640 by 480 mode at 60
    // Hz gives 0.912 * 4 / 3, about 1.22.
    aspect = vi::present_aspect_correction() * static_cast<float>(g_presentAspectWidth) /
             static_cast<float>(g_presentAspectHeight);
    return aspect > 0.0f;
  }
  // False with 0 tells the presenter that no aspect is imposed.
  aspect = 0.0f;
  return false;
}
}  // namespace tessera::window
