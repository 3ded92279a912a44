// What the VI retrace and present path calls in the renderer, the window handling and the settings overlay, as
// one replaceable table: start-up installs the runtime's, tests record their own headless.
#pragma once

#include <cstdint>

struct GXRenderModeObj;

namespace ViHle {
struct FrameHooks {
  // tessera_update, its events handed to the process's window handling.
  void (*pumpEvents)();
  bool (*beginFrame)();
  void (*endFrame)();
  void (*setPresentSchedule)(uint64_t anchorNanos, uint64_t intervalNanos);
  void (*reportProducerPaced)(bool paced);
  void (*surfaceSize)(int32_t* width, int32_t* height);
  void (*drawOverlay)();
  bool (*startupScreenVisible)();
  void (*advancePresentedFrame)();
  // The renderer's VIConfigure, with the render mode in host byte order.
  void (*configureRenderMode)(const GXRenderModeObj* mode);
};

// The table in use: the one a test installed, else the runtime's.
const FrameHooks& ActiveFrameHooks();

// The runtime's table, built by start-up. Before it, no frame opens and nothing is drawn or presented.
void InstallFrameHooks(const FrameHooks& hooks);

class ScopedFrameHooks {
 public:
  explicit ScopedFrameHooks(const FrameHooks& hooks);
  ~ScopedFrameHooks();
  ScopedFrameHooks(const ScopedFrameHooks&) = delete;
  ScopedFrameHooks& operator=(const ScopedFrameHooks&) = delete;

 private:
  const FrameHooks* previous_;
};

// Begins a renderer frame when the renderer allows one: the aspect policy follows the surface and the frame
// counts as open. Guest thread only.
void BeginRendererFrame();
}  // namespace ViHle
