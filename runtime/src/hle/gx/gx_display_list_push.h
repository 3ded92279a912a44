// The bridge's vertex state pushed to the graphics layer before it plays a display list, with mirrors of what was
// last pushed so that only changes are sent. Guest thread only.
#pragma once

#include <cstdint>

#include "hle/gx/hle_gx_state.h"

namespace GxBridge {
struct AppliedArray {
  const uint8_t* host = nullptr;
  uint32_t size = 0;
  uint8_t stride = 0;
  bool valid = false;
};

struct AppliedVtxState {
  bool vtxDescValid = false;
  bool sourceVtxDescValid = false;
  uint32_t vtxDesc[kAttrCount] = {};
  uint32_t sourceVtxDesc[kAttrCount] = {};
  bool vtxAttrFmtValid[8] = {};
  VtxAttrFmt vtxAttrFmt[8][kAttrCount] = {};
  AppliedArray arrays[kAttrCount] = {};
  // The bridge's layout stamp and the format of the last whole immediate-mode push (stamp 0: none since the
  // mirrors last changed otherwise).
  uint64_t immediateStamp = 0;
  uint32_t immediateFmt = 0;
};
extern AppliedVtxState g_appliedVtxState;

// After commands that the graphics layer decodes itself: the descriptor and all 8 formats are pushed again next.
void ForgetAppliedVtxLayout();
void ForgetAppliedArrays();

// Descriptor of attributes 0-24, index types kept (the layer reads the bound arrays).
void ApplyTesseraVtxDesc();
// For the immediate-mode paths: the descriptor of attributes 0-24 with indices given as direct (the bridge resolves
// them) and format `fmt`'s attributes 9 to `lastAttr`, each sent only when it differs from what the layer holds.
// The check that nothing changed since the last whole push of `fmt` is inline, as the pipe decoder pushes per draw.
void PushChangedImmediateVtxLayout(uint32_t fmt, uint32_t lastAttr);
inline void PushImmediateVtxLayout(uint32_t fmt, uint32_t lastAttr) {
  const uint64_t stamp = g_hleGxState.layoutStamp;
  if (stamp != 0 && g_appliedVtxState.immediateStamp == stamp && g_appliedVtxState.immediateFmt == fmt &&
      lastAttr + 1 >= attr::kNbt) {
    return;
  }
  PushChangedImmediateVtxLayout(fmt, lastAttr);
}
// Attributes 9-24 of format `fmt`.
void ApplyTesseraVtxAttrFmt(uint32_t fmt);
// Format `fmt`, or all 8 when `fmt` is above 7 or the list draws with several.
void ApplyTesseraVtxAttrFmtForDisplayList(uint32_t fmt, bool mixed);
// Binds the guest arrays that the list's indexed draws reach (up to maxIndex) as host ranges; arrays with a
// stride the layer cannot take (256 and above) are repacked. False when one cannot be bound; the others still are.
bool ApplyTesseraArraysForDisplayList(const uint32_t maxIndex[kAttrCount], const bool indexUsed[kAttrCount],
                                      uint32_t fmt);
// One indexed XF load (5 bytes) from the pipe or a played list: with its array bound it goes to the graphics layer
// and counts as frame work, and the pushed binding of that array is forgotten (the layer's now covers this load
// only); without, it is dropped, as the layer's previous binding is other memory than the load names. False when
// dropped.
bool ApplyIndexedXfLoad(const uint8_t* command);
// Binds the matrix and light arrays (attributes 21-24) that the list's indexed XF loads read. False when one
// cannot be bound, also for a stride above 255.
bool ApplyTesseraIndexedXFArraysForDisplayList(const uint32_t xfMaxIndex[kAttrCount],
                                               const uint32_t xfElementBytes[kAttrCount],
                                               const bool xfUsed[kAttrCount]);
}  // namespace GxBridge
