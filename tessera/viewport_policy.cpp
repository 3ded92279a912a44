// The viewport policy, kept for the GX core.
#include "tessera/viewport_policy.h"

namespace {
int32_t g_viewportPolicy = 0;
}

void TesseraSetViewportPolicy(int32_t policy) { g_viewportPolicy = policy; }
int32_t TesseraViewportPolicy() { return g_viewportPolicy; }
