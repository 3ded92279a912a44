// Display-list calls forwarded to the graphics layer with the whole list's extent.
#include "hle/gx/gx_display_list_call.h"

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_guest_pointer.h"
#include "hle/vi/renderer_frame.h"

extern "C" void GX__CallDisplayList_80039910(uint32_t list, uint32_t byteCount) {
  if (list == 0 || byteCount == 0) return;
  const uint8_t* host = GxBridge::GuestPointer(list, byteCount);
  if (host == nullptr) return;
  EnsureTesseraFrameActive();
  GxBridge::Gx().callDisplayList(host, byteCount);
  g_tesseraFrameHadWork = true;
}
