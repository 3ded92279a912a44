// Starting the renderer from the configuration, and its log sink.
#pragma once

#include <string>

#include "tessera/tessera.h"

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
// kNoDisplayMessage when there is no display to open a window on.
RendererStart StartRenderer();
// "graphics backend: <name>", or the fall-back line when the requested backend was not the one used.
std::string BackendReport(TesseraBackend requested, const std::string& requestedName, TesseraBackend used);
// The "[runtime-config] video.widescreen=..." line.
std::string VideoConfigReport(const RendererStart& start);
void RuntimeTesseraLogCallback(TesseraLogLevel level, const char* module, const char* message, uint32_t length);
