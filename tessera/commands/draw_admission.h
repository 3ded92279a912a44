// Raw draws: complete direct-vertex draws handed over outside the command stream.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"
#include "tessera/fifo/command_stream.h"

namespace tessera::gx::fifo {
// Records the draw after every command before it; false when refused (no data, a byte length that is not
// count times the format's vertex size, a vertex format above 7, an unknown primitive, or no render pass open;
// 0x88 draws as quads).
// Throws gfx::StagingCapacityError when it does not fit even an empty staging batch. Game thread only.
bool submit_raw_draw(GXPrimitive prim, GXVtxFmt fmt, const void* data, uint16_t count, uint32_t bytes);
// Forgets the remembered pipeline states, whose handles a new pipeline cache does not know. Renderer shutdown.
void clear_pipeline_states();
}  // namespace tessera::gx::fifo
