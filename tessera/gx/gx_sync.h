// GX entry points of synchronisation, draw done and the FIFO objects (the layer has no hardware FIFO).
#pragma once

#include "tessera/core/gx_types.h"

using GXDrawDoneCallback = void (*)();

// Game thread only.
void GXInvalidateVtxCache();
void GXPixModeSync();
void GXTexModeSync();
// Flushes dirty shadow state; nothing else.
void GXFlush();
// Both drain the command buffer, then call the draw-done callback when one is set.
void GXDrawDone();
void GXSetDrawDone();
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback callback);

void GXGetGPStatus(bool* overhi, bool* underlow, bool* readIdle, bool* cmdIdle, bool* breakpoint);
void GXGetFifoPtrs(GXFifoObj* fifo, void** read, void** write);
GXFifoObj* GXGetCPUFifo();
GXFifoObj* GXGetGPFifo();
void GXSetCPUFifo(GXFifoObj* fifo);
void GXSetGPFifo(GXFifoObj* fifo);
void GXInitFifoBase(GXFifoObj* fifo, void* base, uint32_t size);
void GXInitFifoPtrs(GXFifoObj* fifo, void* read, void* write);
void GXSaveCPUFifo(GXFifoObj* fifo);
