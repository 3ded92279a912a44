// The graphics core's start and stop, its frame index and the cache reset of a swapchain rebuild.
#include "tessera/common.h"

#include "tessera/bind_group_cache.h"
#include "tessera/staging.h"

namespace tessera::gfx {
uint32_t g_frameIndex = 0;

uint32_t current_frame() { return g_frameIndex; }

void initialize() {
  g_frameIndex = 0;
  initialize_staging();
  map_staging_buffer();
}

void shutdown() {
  shutdown_bind_group_caches();
  shutdown_staging();
  g_frameIndex = 0xFFFFFFFF;
}

void clear_caches() { retire_bind_groups(); }
}  // namespace tessera::gfx
