// How the frame buffer is placed in the window (stand-in until the GX core lands: the policy is kept).
#pragma once

#include <cstdint>

// 0 fits the frame buffer with its own aspect, 1 fills the present surface, 3 forces 16:9.
void TesseraSetViewportPolicy(int32_t policy);
int32_t TesseraViewportPolicy();
