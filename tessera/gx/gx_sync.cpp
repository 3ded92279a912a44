// Synchronisation commands, draw done and the FIFO-object entry points.
#include "tessera/gx/gx_sync.h"

#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_shadow.h"

using namespace tessera::gx;

namespace {
// Puts synchronisation words into the command stream and keeps the FIFO pointers and callback a
// caller registers. Draw done is synchronous: the callback runs on the calling thread before the
// entry point returns. FIFO objects are only stored and handed back, their contents untouched.
GXFifoObj* CPUFifo = nullptr;
GXFifoObj* GPFifo = nullptr;
GXDrawDoneCallback DrawDoneCB = nullptr;

void finish_drawing() {
  fifo::drain();
  if (DrawDoneCB != nullptr) DrawDoneCB();
}
}  // namespace

void GXInvalidateVtxCache() { fifo::put_u8(static_cast<uint8_t>(Opcode::InvalidateVertexCache)); }
void GXPixModeSync() { write_bp(__gx->peCtrl); }
// A one-word BP load carries its register in the top byte, so this writes 0 to register 0x63.
void GXTexModeSync() { write_bp(0x63000000); }
void GXFlush() { __GXFlushDirtyIfSet(); }
void GXDrawDone() { finish_drawing(); }
void GXSetDrawDone() { finish_drawing(); }

// Passing null turns the callback off; the returned one lets a caller restore it.
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback callback) {
  GXDrawDoneCallback previous = DrawDoneCB;
  DrawDoneCB = callback;
  return previous;
}

void GXGetGPStatus(bool* overhi, bool* underlow, bool* readIdle, bool* cmdIdle, bool* breakpoint) {
  *overhi = false;
  *underlow = false;
  *readIdle = true;
  *cmdIdle = false;
  *breakpoint = false;
}

void GXGetFifoPtrs(GXFifoObj*, void** read, void** write) {
  *read = nullptr;
  *write = nullptr;
}
GXFifoObj* GXGetCPUFifo() { return CPUFifo; }
GXFifoObj* GXGetGPFifo() { return GPFifo; }
void GXSetCPUFifo(GXFifoObj* fifo) { CPUFifo = fifo; }
void GXSetGPFifo(GXFifoObj* fifo) { GPFifo = fifo; }
void GXInitFifoBase(GXFifoObj*, void*, uint32_t) {}
void GXInitFifoPtrs(GXFifoObj*, void*, void*) {}
void GXSaveCPUFifo(GXFifoObj*) {}
