// The output aspect policy of the VI replacement, as far as start-up and the window events use it.
#pragma once

#include <cstdint>

// Remembers the start-up choice: 16:9 output (widescreen or forced) or the 4:3 lock.
void ConfigureQzrDynamicAspect(bool widescreen, bool force169, uint32_t windowWidth, uint32_t windowHeight);
// Applies the policy for a surface of this size.
void UpdateQzrDynamicAspectSurface(uint32_t surfaceWidth, uint32_t surfaceHeight);

// Set after a window resize or a display change; the aspect code applies its policy again for the new surface
// and clears it. Guest thread only.
extern bool g_qzrDynamicAspectSurfacePending;
