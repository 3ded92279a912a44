// The process's frame hooks: the renderer, the GX bridge's frame flags and the settings overlay.
#include "hle/vi/vi_frame_hooks.h"

#include "hle/gx/gx_frame_state.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/vi/aspect_policy.h"
#include "window/window_events.h"
#include "tessera/frame.h"
#include "tessera/tessera.h"
#include "tessera/vi.h"

namespace ViHle {
namespace {
void PumpRendererEvents() { ProcessTesseraEvents(tessera_update()); }

constexpr FrameHooks kRendererHooks{
    &PumpRendererEvents,
    &tessera_begin_frame,
    &tessera_end_frame,
    &tessera_set_present_schedule,
    &tessera_report_producer_paced,
    &TesseraGetSurfaceSize,
    &settings_overlay::Draw,
    &settings_overlay::StartupScreenVisible,
    &settings_overlay::AdvancePresentedFrame,
    &VIConfigure,
};
const FrameHooks* g_active = &kRendererHooks;
}  // namespace

const FrameHooks& ActiveFrameHooks() { return *g_active; }

ScopedFrameHooks::ScopedFrameHooks(const FrameHooks& hooks) : previous_(g_active) { g_active = &hooks; }
ScopedFrameHooks::~ScopedFrameHooks() { g_active = previous_; }

void BeginRendererFrame() {
  const FrameHooks& hooks = ActiveFrameHooks();
  if (!hooks.beginFrame()) return;
  g_qzrDynamicAspectSurfacePending = false;
  int32_t width = 0;
  int32_t height = 0;
  hooks.surfaceSize(&width, &height);
  UpdateQzrDynamicAspectSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  g_tesseraFrameActive = true;
}
}  // namespace ViHle
