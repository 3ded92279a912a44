// The dynamic aspect policy.
#include "hle/vi/aspect_policy.h"

#include "tessera/gx/viewport_policy.h"
#include "tessera/window/vi.h"

// Keeps the requested 16:9 forcing apart from the applied one: a request only sets a flag, and the
// next UpdateSurface takes it in and drives the outputs. The free functions forward to one
// process-wide DynamicAspect, which Configure sets up first.
bool g_qzrDynamicAspectSurfacePending = false;

namespace {
constexpr int32_t kFitPolicy = 0;
constexpr int32_t kFillPolicy = 1;
constexpr int32_t kForce169Policy = 3;
}  // namespace

void DynamicAspect::Configure(bool widescreen, bool force169) {
  widescreenSetting_ = widescreen;
  forceAspect169_ = force169;
  requestedForceAspect169_ = force169;
  widescreenConfigured_ = widescreen || force169;
  // The widescreen branch only lifts the lock; its viewport policy waits for UpdateSurface, which
  // picks fill or forced 16:9.
  if (widescreenConfigured_) {
    outputs_.unlockAspectRatio();
  } else {
    outputs_.setViewportPolicy(kFitPolicy);
    outputs_.lockAspectRatio(4, 3);
  }
}

void DynamicAspect::UpdateSurface(uint32_t surfaceWidth, uint32_t surfaceHeight) {
  if (requestedForceAspect169_ != forceAspect169_) {
    forceAspect169_ = requestedForceAspect169_;
    widescreenConfigured_ = widescreenSetting_ || forceAspect169_;
    policyDirty_ = true;
  }
  // Returns with policyDirty_ still set, so a change taken in at size 0 reaches the outputs at the
  // next non-zero size.
  if (surfaceWidth == 0 || surfaceHeight == 0) return;
  if (widescreenConfigured_) {
    if (policyDirty_) {
      outputs_.unlockAspectRatio();
      policyDirty_ = false;
    }
    // With widescreen off, a forcing request unlocks the aspect and sets policy 3 here;
    // withdrawing it later restores policy 0 and the 4:3 lock below.
    outputs_.setViewportPolicy(forceAspect169_ ? kForce169Policy : kFillPolicy);
  } else if (policyDirty_) {
    outputs_.setViewportPolicy(kFitPolicy);
    outputs_.lockAspectRatio(4, 3);
    policyDirty_ = false;
  }
}

DynamicAspect& ProcessAspect() {
  static DynamicAspect aspect({&VILockAspectRatio, &VIUnlockAspectRatio, &TesseraSetViewportPolicy});
  return aspect;
}

void ConfigureQzrDynamicAspect(bool widescreen, bool force169, uint32_t, uint32_t) {
  ProcessAspect().Configure(widescreen, force169);
}
void UpdateQzrDynamicAspectSurface(uint32_t surfaceWidth, uint32_t surfaceHeight) {
  g_qzrDynamicAspectSurfacePending = false;
  ProcessAspect().UpdateSurface(surfaceWidth, surfaceHeight);
}
void SetQzrForceAspect169(bool force) { ProcessAspect().RequestForce169(force); }
bool QzrForceAspect169Requested() { return ProcessAspect().Force169Requested(); }
void AssertQzrOffscreenScreenBypass() {}
