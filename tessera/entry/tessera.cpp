// The host's entry points: configuration and its defaults, backend choice, start, stop, setters and getters.
#include <algorithm>
#include <cstring>

#include "tessera/core/config.h"
#include "tessera/core/logging.h"
#include "tessera/core/system_report.h"
#include "tessera/entry/connections.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/present.h"
#include "tessera/gpu/gpu.h"
#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/overlay/imgui.h"
#include "tessera/window/input.h"
#include "tessera/window/window.h"

namespace tessera {
namespace {
// Starts, updates and stops the graphics layer for the host. tessera_initialize copies the
// caller's configuration into the shared g_config, then choose_backend tries backends through
// Attempt until one has both a window and a device, and the frame code and overlay start on top of
// it. The host then calls tessera_update for events and finally tessera_shutdown, which stops the
// worker and the presenter before it tears anything down. The setters and getters work on g_config
// or pass the call on to the window and interpolation code.
constexpr Module Log{"tessera"};

// The layer keeps its copies for the life of the process.
const char* Duplicate(const char* text) { return text != nullptr ? strdup(text) : nullptr; }


// A failed device start destroys the window just opened, so the next attempt can create one for
// its own backend. On success the window stays open for the rest of start-up.
BackendAttempt Attempt(TesseraBackend backend) {
  if (!window::create_window(backend)) return BackendAttempt::NoWindow;
  if (webgpu::initialize(backend)) return BackendAttempt::Started;
  window::destroy_window();
  return BackendAttempt::NoDevice;
}
}  // namespace

void fill_config_defaults(TesseraRendererConfig& config) {
  // The name is settled first because prefPath reads it: with the name and configDirectory both
  // null, the folder is requested for "Tessera".
  config.applicationName = Duplicate(config.applicationName != nullptr ? config.applicationName : "Tessera");
  auto prefPath = [&](const char* given) {
    return given != nullptr ? Duplicate(given) : sdl::get_pref_path(config.applicationName);
  };
  config.configDirectory = prefPath(config.configDirectory);
  config.cacheDirectory = prefPath(config.cacheDirectory);
  config.baseDirectory = config.baseDirectory != nullptr ? Duplicate(config.baseDirectory) : sdl::get_base_path();
  // This must follow the cacheDirectory line, since an unset pipeline directory takes the final
  // cache path, held as a separate copy.
  config.pipelineCacheDirectory =
      Duplicate(config.pipelineCacheDirectory != nullptr ? config.pipelineCacheDirectory : config.cacheDirectory);
  // Zero means unset for both numbers; other values are kept without a range check.
  if (config.sampleCount == 0) config.sampleCount = 1;
  if (config.maxAnisotropy == 0) config.maxAnisotropy = 16;
}

// Returns a choice with no backend when every attempt fails. The automatic pass does not skip the
// requested backend: with the order D3D12, Vulkan and a request for Vulkan, the attempts are
// Vulkan, D3D12, Vulkan, ending at the first that starts.
BackendChoice choose_backend(TesseraBackend requested, const std::function<BackendAttempt(TesseraBackend)>& attempt) {
  BackendChoice choice;
  // Clears text left by earlier SDL calls, which would otherwise be taken for the first error of
  // this selection.
  SDL_ClearError();
  auto noteError = [&] {
    const char* error = SDL_GetError();
    // Only the first non-empty error is kept, because later attempts can overwrite SDL's current
    // one.
    if (choice.firstError.empty() && error != nullptr && error[0] != '\0') choice.firstError = error;
  };
  const std::span<const TesseraBackend> order = host_backend_order();
  if (requested != TESSERA_BACKEND_AUTO) {
    Log.info("Requested graphics backend: {}", tessera_backend_name(requested));
    // A backend this host cannot have is not attempted at all.
    if (std::find(order.begin(), order.end(), requested) != order.end()) {
      const BackendAttempt result = attempt(requested);
      if (result == BackendAttempt::Started) {
        choice.backend = requested;
        return choice;
      }
      if (result == BackendAttempt::NoWindow) {
        Log.error("Failed to create a window for backend {}: {}", tessera_backend_name(requested), SDL_GetError());
      }
      noteError();
    }
    // Reached both after a failed attempt and when the host's order lacks the backend; in the
    // second case nothing was attempted and firstError is still empty.
    Log.error("Requested graphics backend {} is unavailable on this system; falling back to automatic selection",
              tessera_backend_name(requested));
  }
  for (const TesseraBackend backend : order) {
    if (attempt(backend) == BackendAttempt::Started) {
      choice.backend = backend;
      break;
    }
    noteError();
  }
  if (choice.backend && requested != TESSERA_BACKEND_AUTO) {
    Log.error("Graphics backend fallback in effect: video.graphics_api requested {}, running on {}",
              tessera_backend_name(requested), tessera_backend_name(*choice.backend));
  }
  return choice;
}
}  // namespace tessera

using namespace tessera;

const char* tessera_backend_name(TesseraBackend backend) {
  switch (backend) {
    case TESSERA_BACKEND_D3D11: return "D3D11";
    case TESSERA_BACKEND_D3D12: return "D3D12";
    case TESSERA_BACKEND_METAL: return "Metal";
    case TESSERA_BACKEND_VULKAN: return "Vulkan";
    case TESSERA_BACKEND_OPENGL: return "OpenGL";
    case TESSERA_BACKEND_OPENGLES: return "OpenGLES";
    case TESSERA_BACKEND_WEBGPU: return "WebGPU";
    case TESSERA_BACKEND_NULL: return "Null";
    // Also covers TESSERA_BACKEND_AUTO, which has no case of its own.
    default: return "Unknown";
  }
}

// config must not be null, as it is dereferenced without a check.
TesseraStartInfo tessera_initialize(int, char*[], const TesseraRendererConfig* config) {
  connect_layers();
  // Until fill_config_defaults runs, the copied struct still points at the caller's strings;
  // afterwards the name and directories are the layer's own.
  g_config = *config;
  if (g_config.minimumLogLevel <= LOG_INFO) Log.info("Tessera initializing");
  log_system_information();
  fill_config_defaults(g_config);

  if (!window::initialize()) Log.fatal("Error initializing window");
  // Reserves two consecutive event numbers, with 0 meaning failure. If SDL returns 32768, the
  // layer owns 32768 and 32769.
  const uint32_t firstEvent = sdl::register_events(2);
  if (firstEvent == 0) Log.fatal("Failed to allocate user events: {}", SDL_GetError());
  g_sdlCustomEventsStart = static_cast<int32_t>(firstEvent);
  if (!window::initialize_event_watch()) Log.fatal("Error initializing SDL event watch");

  const BackendChoice choice = choose_backend(g_config.requestedBackend, Attempt);
  if (!choice.backend) {
    const std::string message = choice.failure_message();
    // SDL keeps its own copy of the text, so errorMessage outlives the local string, though a
    // later SDL error can replace it. The "%s" stops percent signs in the message from being read
    // as format codes.
    SDL_SetError("%s", message.c_str());
    Log.error("Graphics initialization failed: {}", message);
    TesseraStartInfo failed{};
    failed.failed = 1;
    failed.errorMessage = SDL_GetError();
    return failed;
  }

  // Only the Null backend creates an SDL renderer; for the others the first test fails and
  // create_renderer is not called.
  if (webgpu::g_backendType == WGPUBackendType_Null && !window::create_renderer()) {
    Log.fatal("Failed to initialize SDL renderer: {}", SDL_GetError());
  }
  window::show_window();
  gfx::initialize();
  imgui::create_context();
  const TesseraWindowSize size = window::get_window_size();
  Log.info("Using framebuffer size {}x{} scale {}", size.fb_width, size.fb_height, size.scale);
  // The host is called while the imgui context exists but before imgui::initialize. The size is a
  // local variable, so the pointer must not be kept after the callback returns.
  if (g_config.contextReadyCallback != nullptr) g_config.contextReadyCallback(&size);
  imgui::initialize();

  g_initialFrame = true;
  // Replaces the request, which may have been automatic, with the backend in use;
  // tessera_get_backend reads this field.
  g_config.requestedBackend = *choice.backend;
  TesseraStartInfo info{};
  info.backend = *choice.backend;
  info.configDirectory = g_config.configDirectory;
  info.cacheDirectory = g_config.cacheDirectory;
  info.window = window::get_sdl_window();
  info.windowSize = size;
  return info;
}

void tessera_shutdown() {
  // Both threads of work end first, so neither can touch what the calls below release. Teardown
  // then runs from the overlay down to the window.
  stop_frame_worker();
  stop_presenter();
  // Counted once the presenter has finished its queue.
  const FrameWorkerWaits waits = frame_worker_waits();
  Log.info("{} surface presents, {} worker waits at frame begins, {} in all", surface_present_count(),
           waits.atFrameBegin, waits.blocked);
  imgui::shutdown();
  gfx::shutdown();
  webgpu::shutdown();
  input::shutdown();
  window::shutdown();
}

const TesseraEvent* tessera_update() {
  // Input starts on the first update after a successful start, not during tessera_initialize.
  if (g_initialFrame) {
    input::initialize();
    g_initialFrame = false;
  }
  return window::poll_events();
}

TesseraBackend tessera_get_backend() { return g_config.requestedBackend; }

// Returns the list in the order choose_backend tries it. The pointer refers to storage the caller
// does not own, and count may be null.
const TesseraBackend* tessera_get_available_backends(uint64_t* count) {
  const std::span<const TesseraBackend> order = host_backend_order();
  if (count != nullptr) *count = order.size();
  return order.data();
}

void tessera_set_log_level(TesseraLogLevel level) { g_config.minimumLogLevel = level; }
void tessera_set_pause_on_focus_lost(bool value) { g_config.pauseOnFocusLoss = value; }
void tessera_set_background_input(bool value) {
  g_config.backgroundInput = value;
  window::set_background_input(value);
}
void tessera_set_disable_copy_filter(bool value) { g_config.disableCopyFilter = value; }
bool tessera_get_disable_copy_filter() { return g_config.disableCopyFilter; }
void tessera_set_display_mode(TesseraDisplayMode mode) { window::set_display_mode(mode); }
TesseraDisplayMode tessera_get_display_mode() { return window::get_display_mode(); }
uint32_t tessera_set_frame_interpolation_fps(uint32_t fps) { return gx::set_frame_interpolation_fps(fps); }
uint32_t tessera_get_frame_interpolation_fps() { return gx::detail::g_frameInterpolationFps; }
void tessera_get_frame_interpolation_diagnostics(TesseraFrameInterpolationDiagnostics* out) {
  if (out != nullptr) gx::get_frame_interpolation_diagnostics(*out);
}
void tessera_report_producer_paced(bool paced) { gx::report_producer_paced(paced); }
