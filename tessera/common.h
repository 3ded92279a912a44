// The graphics core's start, stop and cache reset as the device and surface call them
// (stand-in until the frame lifecycle lands).
#pragma once

namespace tessera::gfx {
void initialize();
void shutdown();
// Drops bind groups and offscreen targets that refer to replaced render targets.
void clear_caches();
}  // namespace tessera::gfx
