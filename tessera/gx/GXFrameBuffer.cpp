// Offscreen frame buffers: the queued commands are decoded before recording moves to or from the target.
#include "tessera/fifo/fifo.h"
#include "tessera/frame/offscreen.h"
#include "tessera/frame/texture_size_limit.h"
#include "tessera/gx/gx_extension.h"

void GXCreateFrameBuffer(uint32_t width, uint32_t height) {
  tessera::gx::fifo::drain();
  if (!tessera::gfx::texture_size_admissible("GXCreateFrameBuffer", width, height)) return;
  tessera::gfx::begin_offscreen(width, height);
}

void GXRestoreFrameBuffer() {
  tessera::gx::fifo::drain();
  tessera::gfx::end_offscreen();
}
