// GXInit: the shadow block, the FIFO and the console's default GX state, sent as commands.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"

// Resets the shadow block and the FIFO and queues the default state; it reaches the decoded state at the
// next drain. Game thread only.
GXFifoObj* GXInit(void* base, uint32_t size);
// Every static texture is loaded again from guest memory at its next use; GXInit starts with it.
void GXInvalidateTexAll();
