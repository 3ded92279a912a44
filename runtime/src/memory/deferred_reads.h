// Deferred reads: guest ranges left inaccessible until first touched, then filled by a callback.
#pragma once

#include <cstdint>
#include <mutex>

namespace Memory {
using DeferredReadMaterializer = bool (*)(void* user);

// Returns the token (1, 2, ...), or 0 when nothing was registered (size 0, no materialiser,
// or a range beyond 4 GiB).
uint64_t RegisterDeferredRead(uint32_t guestBase, uint64_t byteCount, DeferredReadMaterializer materializer,
                              void* user);
// Drops every registered deferred read without materialising it.
void ClearDeferredReads();
}  // namespace Memory

namespace MemoryInline {
// Materialises every deferred read overlapping [guestAddr, guestAddr + byteCount), each once.
// Throws AccessViolation "deferred read materialization failed" when a materialiser fails.
bool ResolveDeferredReads(uint32_t guestAddr, uint64_t byteCount);
// Re-applies the coverage of all registered deferred reads to the readable table; RegionMutex() held.
void ApplyDeferredReadCoverage();
std::mutex& DeferredReadMutex();
}  // namespace MemoryInline
