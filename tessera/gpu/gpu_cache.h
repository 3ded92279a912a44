// The device blob cache: Dawn's load and store callbacks over "dawn_cache.db" with zstd-compressed values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera::webgpu {
struct BlobCacheStats {
  uint64_t lookups;
  uint64_t hits;
  uint64_t stores;
  uint64_t hitBytes;
};

// Blobs above this size are neither stored nor loaded.
inline constexpr uint64_t kMaxBlobSize = uint64_t{64} << 20;
// Rows unused for more than this many days are pruned when the cache opens.
inline constexpr int64_t kBlobMaxAgeDays = 30;

// Dawn's callbacks; any thread. A load with a null value returns the size; one with a buffer of that size fills it.
size_t load_from_cache(const void* key, size_t keySize, void* value, size_t valueSize, void* userdata);
void store_to_cache(const void* key, size_t keySize, const void* value, size_t valueSize, void* userdata);
// Writes the pending row ages and closes the database; a later load or store opens it again.
void cache_shutdown();
BlobCacheStats blob_cache_stats();
// Today's day number as stored in `last_used`.
int64_t cache_day_number();
}  // namespace tessera::webgpu
