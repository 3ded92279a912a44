// Graphics options of the game that the settings overlay controls.
#pragma once

#include <cstdint>

namespace RuntimeGameGraphicsOptions {
// Guest post-processing paths the user switched off (bit 0x10: bloom). Guest thread only.
uint32_t& DisabledPostProcessingPathsState();
}  // namespace RuntimeGameGraphicsOptions
