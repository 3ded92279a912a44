// How the frame buffer is placed in the window, and the render and surface sizes the host reads.
#pragma once

#include <cstdint>

// 0 fits the frame buffer with its own aspect, 1 fills the present surface, 2 maps nothing (render values
// equal the logical ones), 3 forces 16:9. A change drains the queued commands and re-maps the viewport and
// scissor at once. Game thread only.
void TesseraSetViewportPolicy(int32_t policy);
// Into the non-null pointers: the EFB frame-buffer size.
void TesseraGetRenderSize(int32_t* width, int32_t* height);
