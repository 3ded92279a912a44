// The post-processing mask word.
#include "cpu/game_graphics_options.h"

namespace RuntimeGameGraphicsOptions {
uint32_t& DisabledPostProcessingPathsState() {
  static uint32_t disabledMask = 0;
  return disabledMask;
}
}  // namespace RuntimeGameGraphicsOptions
