// The bridge's vertex state and its attribute walk.
#include "hle/gx/hle_gx_state.h"

// Holds the one shared vertex state and the stage's byte buffer, together with the walk over
// enabled attributes and the size tables the decoders rely on. A layout change goes through
// LayoutChanged, which marks the key dirty and drops the measured sizes.
GxBridge::HleGxState g_hleGxState;

namespace GxBridge {
alignas(64) uint8_t g_pipeStageBytes[kStageBytes];

void HleGxState::ResetVertex() {
  // Starting after -1 makes the search begin at attribute 0; curAttr becomes kNoAttr when none is
  // enabled.
  curAttr = NextEnabledAttr(-1);
  curComp = 0;
}

void HleGxState::LayoutChanged() {
  vtxStateKeyDirty = true;
  ForgetMeasures();
}

void HleGxState::ForgetMeasures() {
  static uint64_t stamps = 0;
  headCommandLength = 0;
  storeLimit = 0;
  directVertexSizeKnown = 0;
  // Incremented before use, so a stamp is never the 0 that marks an untouched layout.
  layoutStamp = ++stamps;
}

uint32_t HleGxState::NextEnabledAttr(int after) const {
  for (uint32_t a = static_cast<uint32_t>(after + 1); a < kAttrCount; ++a) {
    if (vtxDesc[a] != input::kNone) return a;
  }
  return kNoAttr;
}

uint32_t HleGxState::GetExpectedCompCount(uint32_t attribute, const VtxAttrFmt& format) {
  if (attribute == attr::kPosition) return format.cnt == 0 ? 2 : 3;
  // Three vectors of three components, whether reached by one index or three.
  if (attribute == attr::kNormal) return format.cnt == 1 || format.cnt == 2 ? 9 : 3;
  if (attribute == attr::kColor0 || attribute == attr::kColor1) return format.cnt == 0 ? 3 : 4;
  if (attribute >= attr::kTexCoord0 && attribute <= attr::kTexCoord7) return format.cnt == 0 ? 1 : 2;
  return 1;
}

uint32_t ComponentBytes(uint32_t type) {
  if (type == 2 || type == 3) return 2;
  return type == 4 ? 4 : 1;
}

uint32_t DirectColorBytes(const VtxAttrFmt& format) {
  static constexpr uint32_t kBytes[6] = {2, 3, 4, 2, 3, 4};
  return format.type < 6 ? kBytes[format.type] : (format.cnt == 0 ? 3 : 4);
}

uint32_t ArrayColorBytes(const VtxAttrFmt& format) {
  static constexpr uint32_t kBytes[6] = {2, 3, 3, 2, 3, 4};
  return format.type < 6 ? kBytes[format.type] : (format.cnt == 0 ? 3 : 4);
}
}  // namespace GxBridge
