// Display-list recording with the shadow block saved and restored around it, and list calls.
#include "tessera/gx/gx_display_list.h"

#include "tessera/fifo/fifo.h"
#include "tessera/gx/gx_shadow.h"

using namespace tessera::gx;

// Records GX commands into a caller's buffer and replays finished lists. Each entry point flushes
// dirty shadow state first, so pending state precedes whatever follows.
void GXBeginDisplayList(void* list, uint32_t size) {
  __GXFlushDirtyIfSet();
  if (__gx->saveContext) sSavedGXData = sGXData;
  __gx->inDisplayList = 1;
  fifo::begin_display_list(static_cast<uint8_t*>(list), size);
}

uint32_t GXEndDisplayList() {
  // State set late in the recording must still reach the list, so it is flushed before recording
  // ends.
  __GXFlushDirtyIfSet();
  const uint32_t size = fifo::end_display_list();
  if (__gx->saveContext) sGXData = sSavedGXData;
  __gx->inDisplayList = 0;
  return size;
}

void GXCallDisplayList(const void* list, uint32_t byteCount) {
  __GXFlushDirtyIfSet();
  if (list == nullptr) return;
  if (fifo::in_display_list()) {
    fifo::put_bytes(list, byteCount);
    return;
  }
  // The list decodes at once, so commands queued earlier must be decoded ahead of it.
  fifo::drain();
  fifo::execute_list(static_cast<const uint8_t*>(list), byteCount, true);
}

void GXCallDisplayListLE(const void* list, uint32_t byteCount) {
  __GXFlushDirtyIfSet();
  fifo::drain();
  fifo::execute_list(static_cast<const uint8_t*>(list), byteCount, false);
}
