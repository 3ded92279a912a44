// Stand-in until the VI replacement lands: keeps the start-up choice and the surface size.
#include "hle/vi/aspect_policy.h"

bool g_qzrDynamicAspectSurfacePending = false;

namespace {
struct AspectPolicy {
  bool widescreen = false;
  bool force169 = false;
  uint32_t surfaceWidth = 0;
  uint32_t surfaceHeight = 0;
};

AspectPolicy& Policy() {
  static AspectPolicy policy;
  return policy;
}
}  // namespace

void ConfigureQzrDynamicAspect(bool widescreen, bool force169, uint32_t windowWidth, uint32_t windowHeight) {
  Policy().widescreen = widescreen;
  Policy().force169 = force169;
  Policy().surfaceWidth = windowWidth;
  Policy().surfaceHeight = windowHeight;
}

void UpdateQzrDynamicAspectSurface(uint32_t surfaceWidth, uint32_t surfaceHeight) {
  Policy().surfaceWidth = surfaceWidth;
  Policy().surfaceHeight = surfaceHeight;
}
