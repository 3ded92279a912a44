// The device blob cache's callbacks as the device descriptor takes them (stand-in: nothing persists).
#pragma once

#include <cstddef>

namespace tessera::webgpu {
size_t load_from_cache(const void* key, size_t keySize, void* value, size_t valueSize, void* userdata);
void store_to_cache(const void* key, size_t keySize, const void* value, size_t valueSize, void* userdata);
void cache_shutdown();
}  // namespace tessera::webgpu
