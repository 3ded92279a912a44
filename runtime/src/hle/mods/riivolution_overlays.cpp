// Overlay roots: none until the mods subsystem loads them.
#include "hle/mods/riivolution_overlays.h"

namespace RuntimeRiivolution {
const std::vector<Overlay>& Overlays() {
  static const std::vector<Overlay> overlays;
  return overlays;
}
}  // namespace RuntimeRiivolution
