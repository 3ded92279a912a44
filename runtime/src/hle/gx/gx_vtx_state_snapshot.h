// A copy of the parts of the bridge's vertex state a display list may change, put back after the list (or one of
// its draws) has been played. Guest thread only.
#pragma once

#include <algorithm>

#include "hle/gx/hle_gx_state.h"

namespace GxBridge {
struct VtxStateSnapshot {
  uint32_t vtxDesc[kAttrCount];
  VtxAttrFmt vtxAttrFmt[8][kAttrCount];
  ArrayBinding arrays[kAttrCount];
  uint32_t streamFmt;
  uint64_t vtxStateKey;
  bool vtxStateKeyDirty;

  static VtxStateSnapshot Take() {
    const HleGxState& s = g_hleGxState;
    VtxStateSnapshot copy;
    std::copy_n(s.vtxDesc, kAttrCount, copy.vtxDesc);
    std::copy_n(&s.vtxAttrFmt[0][0], 8 * kAttrCount, &copy.vtxAttrFmt[0][0]);
    std::copy_n(s.arrays, kAttrCount, copy.arrays);
    copy.streamFmt = s.streamFmt;
    copy.vtxStateKey = s.vtxStateKey;
    copy.vtxStateKeyDirty = s.vtxStateKeyDirty;
    return copy;
  }

  void Restore() const {
    HleGxState& s = g_hleGxState;
    std::copy_n(vtxDesc, kAttrCount, s.vtxDesc);
    std::copy_n(&vtxAttrFmt[0][0], 8 * kAttrCount, &s.vtxAttrFmt[0][0]);
    std::copy_n(arrays, kAttrCount, s.arrays);
    s.streamFmt = streamFmt;
    s.vtxStateKey = vtxStateKey;
    s.vtxStateKeyDirty = vtxStateKeyDirty;
    s.ForgetMeasures();
  }
};
}  // namespace GxBridge
