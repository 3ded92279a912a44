// The frame hooks in use, and the opening of a renderer frame.
#include "hle/vi/vi_frame_hooks.h"

#include "hle/vi/renderer_frame.h"
#include "hle/vi/aspect_policy.h"

namespace ViHle {
namespace {
// Routes renderer calls through a table that starts with do-nothing entries, so hooks can be
// called before start-up installs real ones. ScopedFrameHooks redirects g_active to another table
// and restores it on destruction, so scopes must nest.
void NoEvents() {}
bool NoFrame() { return false; }
void NoFrameEnd() {}
void NoSchedule(uint64_t, uint64_t) {}
void NoPacingReport(bool) {}
void NoSurface(int32_t* width, int32_t* height) { *width = *height = 0; }
void NoOverlay() {}
bool NoStartupScreen() { return false; }
void NoPresentedFrame() {}
void NoRenderMode(const GXRenderModeObj*) {}

constexpr FrameHooks kNoRenderer{&NoEvents,        &NoFrame, &NoFrameEnd,      &NoSchedule,      &NoPacingReport,
                                 &NoSurface,       &NoOverlay, &NoStartupScreen, &NoPresentedFrame, &NoRenderMode};
FrameHooks g_runtime = kNoRenderer;
const FrameHooks* g_active = &g_runtime;
}  // namespace

const FrameHooks& ActiveFrameHooks() { return *g_active; }

// Copies into the runtime's table without moving g_active: during a scoped override the new hooks
// wait until the scope ends.
void InstallFrameHooks(const FrameHooks& hooks) { g_runtime = hooks; }

// Holds the address, so `hooks` must outlive this object.
ScopedFrameHooks::ScopedFrameHooks(const FrameHooks& hooks) : previous_(g_active) { g_active = &hooks; }
ScopedFrameHooks::~ScopedFrameHooks() { g_active = previous_; }

void BeginRendererFrame() {
  const FrameHooks& hooks = ActiveFrameHooks();
  // A refused frame leaves the pending surface flag set for a later attempt.
  if (!hooks.beginFrame()) return;
  g_qzrDynamicAspectSurfacePending = false;
  int32_t width = 0;
  int32_t height = 0;
  hooks.surfaceSize(&width, &height);
  UpdateQzrDynamicAspectSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  g_tesseraFrameActive = true;
}
}  // namespace ViHle
