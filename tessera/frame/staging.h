// The mapped staging regions every recorded draw reads from, their space rules and the shared GPU buffers.
#pragma once

#include <webgpu/webgpu.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "tessera/core/byte_buffer.h"

namespace tessera::gfx {
// Bytes per region, always in the order vertex, uniform, index, storage.
using RegionBytes = std::array<uint64_t, 4>;
enum StagingRegion : size_t { kVertexRegion = 0, kUniformRegion = 1, kIndexRegion = 2, kStorageRegion = 3 };

inline constexpr RegionBytes kStagingRegionSizes{0x300000, 0x1800000, 0x200000, 0x800000};
inline constexpr RegionBytes kStagingRegionOffsets{0, 0x300000, 0x1B00000, 0x1D00000};
inline constexpr uint64_t kStagingBufferSize = 0x2500000;
inline constexpr size_t kStagingBufferCount = 3;
// One full uniform binding; every batch ends with this many zero bytes in the uniform region.
inline constexpr uint64_t kUniformBindingSize = 4096;

// Place of bytes in one region, equal to their place in the matching shared buffer.
struct Range {
  uint32_t offset;
  uint32_t size;
  bool operator==(const Range&) const = default;
};

class StagingCapacityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~StagingCapacityError() override;
};
// Thrown and caught by the command processor when a draw does not fit.
struct StagingBatchFull {};

enum class StagingMapState : uint32_t { Unmapped = 0, Pending = 1, Mapped = 2 };

extern WGPUBuffer g_vertexBuffer;
extern WGPUBuffer g_uniformBuffer;
extern WGPUBuffer g_indexBuffer;
extern WGPUBuffer g_storageBuffer;
extern std::array<WGPUBuffer, kStagingBufferCount> g_stagingBuffers;
extern uint64_t currentStagingBuffer;
extern ByteBuffer g_verts;
extern ByteBuffer g_uniforms;
extern ByteBuffer g_indices;
extern ByteBuffer g_storage;
extern WGPULimits g_cachedLimits;
// Leading bytes of each region that draws of the suspended EFB pass use; only meaningful while one exists.
extern RegionBytes g_suspendedEfbBytes;

// Pure space rules, apart from the globals. Capacity of a region as it is usable: below 4 GiB, whole words.
uint64_t effective_capacity(uint64_t capacity);
// Bytes the uniform region keeps free: the batch-end tail plus 32 uniform blocks of 48 bytes, aligned.
uint64_t uniform_reserve(uint64_t uniformAlignment);
// n rounded up to `alignment` (0: none); n = 0 takes the alignment itself. Throws on overflow.
uint64_t aligned_need(uint64_t n, uint64_t alignment);
// True when `needs` fit beside `used`; false when they would fit only an empty batch; throws when never.
bool staging_fits(const RegionBytes& capacity, uint64_t uniformAlignment, const RegionBytes& retained,
                  const RegionBytes& used, const RegionBytes& needs);

// Appends the bytes and zero padding up to a multiple of `alignment` (0: none); empty data takes `alignment`.
Range push(ByteBuffer& buf, const void* data, uint64_t length, uint64_t alignment);
// Like push, but leaves the `length` bytes for the caller; only the padding is zeroed.
Range map(ByteBuffer& buf, uint64_t length, uint64_t alignment);

// Space accounting over the current batch.
bool staging_has_space(const RegionBytes& needs);
uint64_t staging_uniform_bytes(uint64_t n);
uint64_t staging_storage_bytes(uint64_t n);
RegionBytes staging_usage();
RegionBytes staging_high_water();
uint64_t staging_epoch();
uint64_t staging_split_count();
// Each limit at most its region's size, else throws and changes nothing; resets the high-water marks.
void set_staging_capacity_limits_for_testing(const RegionBytes& limits);

// Writes into the current batch; callers make sure of the space first.
Range push_verts(const void* data, uint64_t length);
Range push_indices(const void* data, uint64_t length);
Range push_uniform(const void* data, uint64_t length);
Range push_storage(const void* data, uint64_t length);
// A non-owning buffer over the reserved bytes, and their place.
std::pair<ByteBuffer, Range> map_verts(uint64_t length);
std::pair<ByteBuffer, Range> map_indices(uint64_t length);
std::pair<ByteBuffer, Range> map_uniform(uint64_t length);
std::pair<ByteBuffer, Range> map_storage(uint64_t length);
std::pair<ByteBuffer, Range> copy_uniform(Range src);
uint32_t align_uniform(uint32_t n);

// Shared buffers, staging ring and mapping state; the graphics core's start and stop call these.
void initialize_staging();
void shutdown_staging();
// Requests the mapping of the current staging buffer unless one is in flight or done.
void map_staging_buffer();
StagingMapState staging_map_state();
// Waits on the mapping state for at most `timeoutNanos`; true once the current buffer is mapped.
bool wait_for_staging_mapped(uint64_t timeoutNanos);
// Opens a batch over the mapped current buffer: new epoch, empty regions wrapping its mapped range.
void begin_staging_batch();
// Closes the batch: uniform tail, high-water marks, unmap, region copies into `encoder`, next buffer requested.
// Returns the four lengths the batch reached.
RegionBytes end_staging_batch(WGPUCommandEncoder encoder);
// Throws the open batch away: empty regions; a mapped buffer is unmapped without copies and the next one requested.
void discard_staging_batch();
// Counts one mid-frame split.
void note_staging_split();
// Forgets a mapping in flight: its callback then changes nothing.
void invalidate_staging_mapping();
}  // namespace tessera::gfx
