// The host interface of the graphics layer: configuration, start and stop, events, setters and getters.
#pragma once

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_video.h>

#include <cstdint>

enum TesseraBackend : int32_t {
  TESSERA_BACKEND_AUTO = 0,
  TESSERA_BACKEND_D3D11 = 1,
  TESSERA_BACKEND_D3D12 = 2,
  TESSERA_BACKEND_METAL = 3,
  TESSERA_BACKEND_VULKAN = 4,
  TESSERA_BACKEND_OPENGL = 5,
  TESSERA_BACKEND_OPENGLES = 6,
  TESSERA_BACKEND_WEBGPU = 7,
  TESSERA_BACKEND_NULL = 8,
};

enum TesseraLogLevel : int32_t {
  LOG_DEBUG = 0,
  LOG_INFO = 1,
  LOG_WARNING = 2,
  LOG_ERROR = 3,
  LOG_FATAL = 4,
};

enum TesseraDisplayMode : int32_t {
  TESSERA_DISPLAY_WINDOWED = 0,
  TESSERA_DISPLAY_BORDERLESS = 1,
  TESSERA_DISPLAY_EXCLUSIVE = 2,
};

struct TesseraWindowSize {
  uint32_t width;
  uint32_t height;
  uint32_t fb_width;
  uint32_t fb_height;
  uint32_t native_fb_width;
  uint32_t native_fb_height;
  float scale;

  bool operator==(const TesseraWindowSize&) const = default;
};

enum TesseraEventKind : uint32_t {
  TESSERA_NONE = 0,
  TESSERA_EXIT = 1,
  TESSERA_SDL_EVENT = 2,
  TESSERA_WINDOW_MOVED = 3,
  TESSERA_WINDOW_RESIZED = 4,
  TESSERA_CONTROLLER_ADDED = 5,
  TESSERA_CONTROLLER_REMOVED = 6,
  TESSERA_PAUSED = 7,
  TESSERA_UNPAUSED = 8,
  TESSERA_DISPLAY_SCALE_CHANGED = 9,
};

struct TesseraWindowPos {
  int32_t x;
  int32_t y;
};

struct TesseraEvent {
  uint32_t kind;
  union {
    TesseraWindowPos windowPos;
    TesseraWindowSize windowSize;
    uint32_t controller;
    SDL_Event sdl;
  };
};

using TesseraLogSink = void (*)(TesseraLogLevel level, const char* module, const char* message, uint32_t length);

struct TesseraRendererConfig {
  const char* applicationName;
  const char* configDirectory;
  const char* cacheDirectory;
  const char* baseDirectory;
  TesseraBackend requestedBackend;
  uint32_t sampleCount;
  uint16_t maxAnisotropy;
  uint8_t fullscreenAtStart;
  bool backgroundInput;
  bool pauseOnFocusLoss;
  bool replaceTextures;
  bool dumpTextures;
  bool disableCopyFilter;
  bool windowPositionValid;
  int32_t windowX;
  int32_t windowY;
  int32_t windowWidth;
  int32_t windowHeight;
  const uint8_t* iconPixels;
  uint32_t iconWidth;
  uint32_t iconHeight;
  TesseraLogSink logSink;
  TesseraLogLevel minimumLogLevel;
  void (*contextReadyCallback)(const TesseraWindowSize* size);
  const char* pipelineCacheDirectory;
};

struct TesseraStartInfo {
  TesseraBackend backend;
  const char* configDirectory;
  const char* cacheDirectory;
  SDL_Window* window;
  TesseraWindowSize windowSize;
  uint32_t failed;
  const char* errorMessage;
};

// Per-frame values are those of the last sealed frame; the 64-bit counters run since the rate was last set.
struct TesseraFrameInterpolationDiagnostics {
  uint32_t targetFps;
  uint32_t slotTarget;
  uint32_t activeSlots;
  uint32_t candidates;  // recorded draws
  uint32_t matchable;   // draws with a candidate in the previous frame
  uint32_t matches;
  uint32_t eligible;    // the rate was not 0
  uint32_t replaySafe;
  uint64_t framesSealed;
  uint64_t framesLowMatch;
  uint64_t framesReplayUnsafe;
  uint64_t slotReductions;
  uint64_t lateSealDrops;
};

// Called once, on the thread that will own the window. The two leading arguments are unused.
TesseraStartInfo tessera_initialize(int argc, char* argv[], const TesseraRendererConfig* config);
void tessera_shutdown();
// The events of this pump, ended by kind 0; valid until the next call.
const TesseraEvent* tessera_update();

TesseraBackend tessera_get_backend();
const TesseraBackend* tessera_get_available_backends(uint64_t* count);
void tessera_set_log_level(TesseraLogLevel level);
void tessera_set_pause_on_focus_lost(bool value);
void tessera_set_background_input(bool value);
void tessera_set_disable_copy_filter(bool value);
bool tessera_get_disable_copy_filter();
void tessera_set_display_mode(TesseraDisplayMode mode);
TesseraDisplayMode tessera_get_display_mode();
uint32_t tessera_set_frame_interpolation_fps(uint32_t fps);
uint32_t tessera_get_frame_interpolation_fps();
void tessera_get_frame_interpolation_diagnostics(TesseraFrameInterpolationDiagnostics* out);
void tessera_report_producer_paced(bool paced);

// Display names of backends and log levels; "Unknown" / "unknown" for other values.
const char* tessera_backend_name(TesseraBackend backend);
const char* tessera_log_level_name(TesseraLogLevel level);

// Debug groups around the host's own work. Render passes carry no annotations, so these record nothing and
// never touch a pass encoder: any nesting, even an unmatched pop, is harmless. `label` may be null.
void tessera_push_debug_group(const char* label);
void tessera_pop_debug_group();
