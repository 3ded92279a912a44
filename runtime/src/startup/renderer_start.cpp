// The renderer's configuration record from the settings, its start, and the reports about it.
#include "startup/renderer_start.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "config/config_paths.h"
#include "config/runtime_config_file.h"
#include "fatal/runtime_crash.h"
#include "hle/audio/audio_poll.h"
#include "hle/os/alarm_queue.h"
#include "hle/pad/wii_remote_input.h"
#include "hle/vi/aspect_policy.h"
#include "hle/vi/vi_retrace.h"
#include "platform/display_session.h"
#include "startup/frame_capture_request.h"
#include "tessera/frame/frame.h"
#include "tessera/window/vi.h"

namespace {
// Turns the user's settings into the renderer's configuration, starts the renderer and words the
// reports about the result. StartRenderer takes checked values from VideoSettingsFrom, fills the
// configuration record, sets the aspect, scale and input options, and only then initialises the
// renderer. A failed start leaves as an exception; after a successful one the wait callback and
// the frame captures are set up. The returned RendererStart carries what VideoConfigReport prints.
struct GraphicsBackendName {
  std::string_view name;
  TesseraBackend backend;
};
constexpr GraphicsBackendName kGraphicsBackends[] = {
    {"auto", TESSERA_BACKEND_AUTO}, {"d3d12", TESSERA_BACKEND_D3D12}, {"vulkan", TESSERA_BACKEND_VULKAN}};

std::string_view BackendName(TesseraBackend backend) {
  for (const GraphicsBackendName& row : kGraphicsBackends) {
    if (row.backend == backend) return row.name;
  }
  return "unknown";
}

// The user-data directory and its "Cache" folder, as UTF-8 texts that live as long as the process.
struct RendererDirectories {
  std::string userData;
  std::string cache;
};

// The function-local static is built once, on the first call, so the c_str() pointers given to the
// renderer stay valid after StartRenderer returns.
const RendererDirectories& Directories() {
  static const RendererDirectories directories = [] {
    const std::filesystem::path userData = RuntimeConfigFile::ApplicationDataDirectory();
    const std::filesystem::path cache = userData / "Cache";
    std::error_code error;
    std::filesystem::create_directories(cache, error);
    // A cache folder that cannot be made is only logged; its path is still passed on and the start
    // continues.
    if (error) {
      std::fputs(fmt::format("[runtime] Unable to create renderer cache directory {}: {}\n",
                             RuntimeConfigFile::PathToUtf8(cache), error.message())
                     .c_str(),
                 stderr);
      std::fflush(stderr);
    }
    return RendererDirectories{RuntimeConfigFile::PathToUtf8(userData), RuntimeConfigFile::PathToUtf8(cache)};
  }();
  return directories;
}

const char* YesNo(bool value) { return value ? "true" : "false"; }

// SDL refuses to make a window wider or taller than this ("Window is too large.").
constexpr uint32_t kMaxWindowSide = 16384;
constexpr uint32_t kDefaultWindowHeight = 480;
}  // namespace

// The match is exact and case-sensitive, so "Vulkan" or an unknown name selects the automatic
// choice, just as "auto" does.
TesseraBackend BackendFromName(std::string_view name) {
  for (const GraphicsBackendName& row : kGraphicsBackends) {
    if (row.name == name) return row.backend;
  }
  return TESSERA_BACKEND_AUTO;
}

VideoSettings VideoSettingsFrom(const RuntimeUserConfig& config) {
  VideoSettings settings;
  settings.widescreen = config.widescreen.value_or(true);
  settings.force169 = config.force_16_9.value_or(false);
  const bool wide = settings.widescreen || settings.force169;
  // 854 is 480 * 16 / 9 = 853.3 rounded up to an even width; 640 gives 4:3 at the same height.
  const uint32_t defaultWidth = wide ? 854 : 640;
  settings.windowWidth = config.window_width.value_or(defaultWidth);
  settings.windowHeight = config.window_height.value_or(kDefaultWindowHeight);
  // One side over the limit resets both, which keeps the default shape: 20000x720 becomes 854x480,
  // not 854x720. A side of exactly 16384 is accepted.
  if (settings.windowWidth > kMaxWindowSide || settings.windowHeight > kMaxWindowSide) {
    // When both sides are too large, the warning names the width only.
    const bool wideOne = settings.windowWidth > kMaxWindowSide;
    settings.windowSizeWarning =
        fmt::format("[video] {} = {} is larger than a window can be (at most {}); the window starts at its default "
                    "size {}x{}",
                    wideOne ? "window_width" : "window_height",
                    wideOne ? settings.windowWidth : settings.windowHeight, kMaxWindowSide, defaultWidth,
                    kDefaultWindowHeight);
    settings.windowWidth = defaultWidth;
    settings.windowHeight = kDefaultWindowHeight;
  }
  settings.disableCopyFilter = config.disable_copy_filter.value_or(true);
  settings.textureReplacements = config.texture_replacements.value_or(false);
  // Dumps need replacements to be on as well; texture_dumps alone has no effect.
  settings.textureDumps = settings.textureReplacements && config.texture_dumps.value_or(false);
  // A negative multiplier is raised to 0.
  settings.resolutionMultiplier = std::max(config.resolution_multiplier.value_or(1.0f), 0.0f);
  settings.graphicsApi = config.graphics_api.value_or("auto");
  settings.wiiRemotes = config.wii_remotes.value_or(true);
  return settings;
}

void RuntimeTesseraLogCallback(TesseraLogLevel level, const char* module, const char* message, uint32_t length) {
  std::string line = fmt::format("[tessera] [{}] [{}] ", static_cast<int>(level), module != nullptr ? module : "");
  // The text is taken by its given length, so it need not end in a zero.
  if (message != nullptr) line.append(message, length);
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // The line is already written and flushed here, so the log has the error before the popup is
  // shown.
  if (level == LOG_FATAL) {
    RuntimeCrash::ShowRuntimeFatalPopup("Tessera reported a fatal renderer error",
                                        message != nullptr ? std::string_view(message, length) : std::string_view());
  }
}

RendererStart StartRenderer() {
  const VideoSettings settings = VideoSettingsFrom(RuntimeConfigFile::Get());
  if (!settings.windowSizeWarning.empty()) {
    std::fputs(("[runtime] " + settings.windowSizeWarning + "\n").c_str(), stderr);
  }
  TesseraRendererConfig config{};
  config.applicationName = "Lanternfall";
  config.configDirectory = Directories().userData.c_str();
  config.cacheDirectory = Directories().cache.c_str();
  config.logSink = &RuntimeTesseraLogCallback;
  config.minimumLogLevel = LOG_DEBUG;
  config.windowWidth = static_cast<int32_t>(settings.windowWidth);
  config.windowHeight = static_cast<int32_t>(settings.windowHeight);
  config.windowPositionValid = RuntimeConfigFile::WindowPosition(config.windowX, config.windowY);
  config.backgroundInput = true;
  config.disableCopyFilter = settings.disableCopyFilter;
  config.replaceTextures = settings.textureReplacements;
  config.dumpTextures = settings.textureDumps;
  // The window size used here is the corrected one, the same as in the configuration record.
  ConfigureQzrDynamicAspect(settings.widescreen, settings.force169, settings.windowWidth, settings.windowHeight);
  VISetFrameBufferScale(settings.resolutionMultiplier);
  config.requestedBackend = BackendFromName(settings.graphicsApi);
  WiiRemoteInput::ConfigureSdlHints(settings.wiiRemotes);

  const TesseraStartInfo info = tessera_initialize(0, nullptr, &config);
  if (info.failed != 0) {
    // Without a display the renderer's own reason names an SDL fallback, not the cause.
    if (!platform::DisplayAvailable()) throw std::runtime_error(kNoDisplayMessage);
    // A null or empty reason is replaced by a general text, so the exception always says
    // something. runtime_error keeps its own copy of the message.
    throw std::runtime_error(info.errorMessage != nullptr && info.errorMessage[0] != '\0'
                                 ? info.errorMessage
                                 : "No supported graphics backend is available");
  }
  std::fputs(("[runtime] " + BackendReport(config.requestedBackend, settings.graphicsApi, info.backend) + "\n").c_str(),
             stderr);
  std::fflush(stderr);
  // From here on only a successful start is handled, since both failure paths above have thrown.
  tessera_set_frame_worker_wait_callback(&ServiceGuestTimingDuringTesseraFrameWait);
  RequestConfiguredFrameCapture();
  return RendererStart{info, settings.widescreen, settings.force169, settings.resolutionMultiplier};
}

// Keeps guest retraces, alarms and audio moving while the renderer waits for its frame worker. It
// passes small limits for retraces and alarms, so that one call is a short slice and not a full
// catch-up.
void ServiceGuestTimingDuringTesseraFrameWait() {
  constexpr int kRetracesPerSlice = 8;
  constexpr int kAlarmsPerSlice = 8;
  VI_HLE_ProcessRetracesDeferred(kRetracesPerSlice);
  OS_HLE_ProcessAlarmsDeferred(kAlarmsPerSlice);
  Audio_HLE_PollDeferred();
}

std::string BackendReport(TesseraBackend requested, const std::string& requestedName, TesseraBackend used) {
  // An automatic request has no fallback to report, whichever backend was used. Asking for
  // "vulkan" and getting D3D12 gives the message naming both.
  if (requested != TESSERA_BACKEND_AUTO && used != requested) {
    return fmt::format(
        "graphics_api=\"{}\" is not available on this system; tessera fell back to \"{}\". See the [tessera::gpu] "
        "lines above for the reason.",
        requestedName, BackendName(used));
  }
  return fmt::format("graphics backend: {}", BackendName(used));
}

std::string VideoConfigReport(const RendererStart& start) {
  const TesseraWindowSize& size = start.info.windowSize;
  // Either setting makes the guest see a wide aspect, printed as 1. In the two policy texts below
  // force169 wins over widescreen: with only force169 set, both say 16:9; with neither, they say
  // "fit" and "4:3".
  const bool wide = start.widescreen || start.force169;
  return fmt::format(
      "[runtime-config] video.widescreen={} force_16_9={} SCGetAspectRatio={} resolutionMultiplier={} window={}x{} "
      "native={}x{} viewportPolicy={} presentAspect={}",
      YesNo(start.widescreen), YesNo(start.force169), wide ? 1 : 0, start.resolutionScale, size.width, size.height,
      size.native_fb_width, size.native_fb_height,
      start.force169 ? "16:9" : start.widescreen ? "stretch" : "fit",
      start.force169 ? "16:9" : start.widescreen ? "surface (dynamic EGG canvas)" : "4:3");
}
