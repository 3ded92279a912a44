// The graphics core's start, stop, frame index and cache reset.
#pragma once

#include <cstdint>

namespace tessera::gfx {
// Number of the frame being recorded: 0 after initialize, one more at each frame end.
extern uint32_t g_frameIndex;
uint32_t current_frame();

void initialize();
void shutdown();
// Drops bind groups and offscreen targets that refer to replaced render targets.
void clear_caches();
}  // namespace tessera::gfx
