// The output aspect policy of the VI replacement, as far as start-up sets it.
#pragma once

#include <cstdint>

// Remembers the start-up choice: 16:9 output (widescreen or forced) or the 4:3 lock.
void ConfigureQzrDynamicAspect(bool widescreen, bool force169, uint32_t windowWidth, uint32_t windowHeight);
// Applies the policy for a surface of this size.
void UpdateQzrDynamicAspectSurface(uint32_t surfaceWidth, uint32_t surfaceHeight);
