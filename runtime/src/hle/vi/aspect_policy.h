// The presentation aspect: 16:9 (widescreen or forced) or the 4:3 lock, re-applied when a forcing request
// changes. Guest thread only.
#pragma once

#include <cstdint>

// What the policy drives: the VI aspect lock and the GX viewport policy.
struct AspectOutputs {
  void (*lockAspectRatio)(int32_t width, int32_t height);
  void (*unlockAspectRatio)();
  void (*setViewportPolicy)(int32_t policy);
};

class DynamicAspect {
 public:
  explicit DynamicAspect(const AspectOutputs& outputs) : outputs_(outputs) {}
  void Configure(bool widescreen, bool force169);
  void UpdateSurface(uint32_t surfaceWidth, uint32_t surfaceHeight);
  void RequestForce169(bool force) { requestedForceAspect169_ = force; }
  bool Force169Requested() const { return requestedForceAspect169_; }
  bool WidescreenConfigured() const { return widescreenConfigured_; }

 private:
  AspectOutputs outputs_;
  bool widescreenSetting_ = false;
  bool forceAspect169_ = false;
  bool requestedForceAspect169_ = false;
  bool widescreenConfigured_ = false;
  bool policyDirty_ = false;
};

// The process-wide policy over the renderer.
DynamicAspect& ProcessAspect();

// Once at start-up with [video] widescreen and force_16_9; the window size is not used.
void ConfigureQzrDynamicAspect(bool widescreen, bool force169, uint32_t windowWidth, uint32_t windowHeight);
// With the present surface size, at start-up and at every frame begin; a 0 size only takes the request in.
void UpdateQzrDynamicAspectSurface(uint32_t surfaceWidth, uint32_t surfaceHeight);
void SetQzrForceAspect169(bool force);
bool QzrForceAspect169Requested();
void AssertQzrOffscreenScreenBypass();

// Set after a window resize or a display change; the next surface update applies the policy for the new surface
// and clears it. Guest thread only.
extern bool g_qzrDynamicAspectSurfacePending;
