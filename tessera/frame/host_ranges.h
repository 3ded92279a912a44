// The host memory that GX command streams may point into: guest RAM views and buffers the runtime registers.
#pragma once

#include <cstdint>

namespace tessera::gx {
// Adds [base, base + byteCount). Called before the first decode or on the game thread.
void register_host_range(const void* base, uint64_t byteCount);
// Forgets every registered range. Game thread only.
void clear_host_ranges();
// True when [start, start + byteCount) lies inside one registered range (byteCount 0: start itself must).
bool host_range_registered(const void* start, uint64_t byteCount);
// Bytes from `start` to the end of the registered range holding it; 0 outside every range.
uint64_t host_range_remaining(const void* start);
}  // namespace tessera::gx
