// One complete draw of direct vertex data handed to the GX layer as a block, without per-vertex calls.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"

namespace tessera::gx::fifo {
// `vertices` holds `count` vertices of the current descriptor and format `fmt`, big-endian as in the pipe.
// False for a null pointer, a zero count or length, or a length other than count x the format's vertex size;
// true once drawn, also for a count too small for the primitive (nothing is drawn). Game thread only.
bool submit_raw_draw(uint8_t primitive, GXVtxFmt fmt, const uint8_t* vertices, uint16_t count, uint32_t length);
}  // namespace tessera::gx::fifo
