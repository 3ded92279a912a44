// Stand-in device blob cache: every lookup misses and stores are dropped.
#include "tessera/gpu_cache.h"

namespace tessera::webgpu {
size_t load_from_cache(const void*, size_t, void*, size_t, void*) { return 0; }
void store_to_cache(const void*, size_t, const void*, size_t, void*) {}
void cache_shutdown() {}
}  // namespace tessera::webgpu
