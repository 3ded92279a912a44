// Per-MiB lookup tables of guest memory, shared by the inline accessors and the code that builds them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MemoryInline {
inline constexpr size_t kMiBCount = 4096;  // one entry per MiB of the 32-bit guest space
inline constexpr uint32_t kMiBShift = 20;
inline constexpr uint32_t kMiBBytes = 0x100000;
inline constexpr size_t kPagesPerMiB = 256;  // 4 KiB pages

struct PageTableEntry {
  uint8_t* host;    // the MiB's first byte in an alias view, null when nothing is mapped there
  uint32_t length;  // valid bytes from the MiB's start, at most 1 MiB
};

// Bias tables: host address of guest a = entry + a - 1; 0 sends the access to the slow path.
extern PageTableEntry g_pageTable[kMiBCount];
extern uintptr_t g_fullPageBias[kMiBCount];
extern uintptr_t g_fullReadablePageBias[kMiBCount];  // 0 where a deferred read is registered
extern uintptr_t g_fullWritablePageBias[kMiBCount];  // 0 where an executable page is guarded
extern uintptr_t* g_sparseWritablePageTables[kMiBCount];  // per-page biases of partly guarded MiBs
extern uint8_t g_deferredReadCoveredPages[kMiBCount];

// Entries are read without locks while a rebuild may rewrite them: one whole word per access.
template <typename T>
inline T LoadEntry(const T& slot) {
  return __atomic_load_n(&slot, __ATOMIC_RELAXED);
}
template <typename T>
inline void StoreEntry(T& slot, T value) {
  __atomic_store_n(&slot, value, __ATOMIC_RELAXED);
}
}  // namespace MemoryInline
