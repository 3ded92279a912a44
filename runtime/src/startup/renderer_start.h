// Starting the renderer from the configuration, and its log sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tessera/core/tessera.h"

struct RuntimeUserConfig;

// The settings the renderer start reads, with the defaults of a Config.toml without those keys.
struct VideoSettings {
  bool widescreen;
  bool force169;
  uint32_t windowWidth;
  uint32_t windowHeight;
  bool disableCopyFilter;
  bool textureReplacements;
  bool textureDumps;  // only with texture replacements
  float resolutionMultiplier;  // at least 0
  std::string graphicsApi;
  bool wiiRemotes;
  std::string windowSizeWarning;  // a configured window size no window can have, replaced by the default
};
VideoSettings VideoSettingsFrom(const RuntimeUserConfig& config);
// The backend of a [video] graphics_api text, matched exactly; anything else is automatic.
TesseraBackend BackendFromName(std::string_view name);

struct RendererStart {
  TesseraStartInfo info;
  bool widescreen;
  bool force169;
  float resolutionScale;
};

inline constexpr const char* kNoDisplayMessage =
    "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set). Start Brackenhold in a desktop "
    "session, or on a virtual display: scripts/run starts one itself (Xvfb with the software Vulkan driver), "
    "or run it under xvfb-run.";

// Configures and starts the renderer; throws std::runtime_error with the renderer's own reason when it fails, or
// kNoDisplayMessage when there is no display to open a window on. Then installs the frame-worker wait callback.
RendererStart StartRenderer();
// Run by the renderer about every millisecond while the guest thread waits for its frame worker: due
// retraces and alarms (8 of each at most) and one audio poll keep guest time moving.
void ServiceGuestTimingDuringTesseraFrameWait();
// "graphics backend: <name>", or the fall-back line when the requested backend was not the one used.
std::string BackendReport(TesseraBackend requested, const std::string& requestedName, TesseraBackend used);
// The "[runtime-config] video.widescreen=..." line.
std::string VideoConfigReport(const RendererStart& start);
void RuntimeTesseraLogCallback(TesseraLogLevel level, const char* module, const char* message, uint32_t length);
