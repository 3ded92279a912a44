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

// Configures and starts the renderer; throws std::runtime_error with the renderer's own reason when it fails.
// Then installs the frame-worker wait callback below.
RendererStart StartRenderer();
// Run by the renderer about every millisecond while the guest thread waits for its frame worker: due
// retraces and alarms (8 of each at most) and one audio poll keep guest time moving.
void ServiceGuestTimingDuringTesseraFrameWait();
// "graphics backend: <name>", or the fall-back line when the requested backend was not the one used.
std::string BackendReport(TesseraBackend requested, const std::string& requestedName, TesseraBackend used);
// The "[runtime-config] video.widescreen=..." line.
std::string VideoConfigReport(const RendererStart& start);
void RuntimeTesseraLogCallback(TesseraLogLevel level, const char* module, const char* message, uint32_t length);
