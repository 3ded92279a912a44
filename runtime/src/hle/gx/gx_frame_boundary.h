// The frame boundary (the display copy) and the draw-done and synchronisation overrides. Guest thread only.
#pragma once

#include <cstdint>

#include "hle/vi/renderer_frame.h"

// Opens the next renderer frame, retrying in 1 ms steps for up to `milliseconds`; an expiry is logged (thinned)
// and leaves the frame closed.
void BeginNextTesseraFrameWithRetry(uint32_t milliseconds);
// BeginNextTesseraFrameWithRetry(100) when no frame is open. Inline, as the pipe decoder calls it per draw.
inline void EnsureTesseraFrameActive() {
  if (!g_tesseraFrameActive) BeginNextTesseraFrameWithRetry(100);
}

namespace GxBridge {
// Whether the n-th expiry (counted from 0) is logged: the first 256, then every 256th.
constexpr bool LogsExpiredBegin(uint32_t expiredBefore) {
  return expiredBefore < 256 || (expiredBefore & 0xFF) == 0;
}
}  // namespace GxBridge

extern "C" {
void GX__CopyDisp_800363b0(uint32_t destination, uint32_t clear);
void GX__DrawDone_800350e0();
void GX__FinishInterruptHandler_80035460();
void GX__PixModeSync_800351b0();
void GX__SetDrawSync_80035020(uint32_t token);
void GX__SetDrawSync_800353bc();
void GX__SetDirtyState_80035550();
void GX__Flush_80034c50();
}
