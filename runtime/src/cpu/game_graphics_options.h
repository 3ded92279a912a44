// The post-processing mask word: the game's post-processing paths switched off in the settings, applied by the
// dispatch of the guest's paths routine.
#pragma once

#include <cstdint>

namespace RuntimeGameGraphicsOptions {
// Guest post-processing paths the user switched off (bit 0x10: bloom). Guest thread only.
uint32_t& DisabledPostProcessingPathsState();
}  // namespace RuntimeGameGraphicsOptions
