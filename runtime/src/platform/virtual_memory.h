// Reserving address space at a fixed base, shared backing stores with views, page protection.
#pragma once

#include <cstdint>

namespace platform {
enum class Access { None, Read, ReadWrite };

// Reserves `byteCount` inaccessible bytes at exactly `base` without replacing anything.
// Returns where the reservation landed (check it against `base`), or 0 with the OS error code.
uintptr_t ReserveFixed(uintptr_t base, uint64_t byteCount, int* error);

// Shared memory that can be mapped several times; lives for the rest of the process.
struct BackingStore {
  int handle = -1;
  uint64_t byteCount = 0;
};
bool CreateBackingStore(uint64_t byteCount, BackingStore* store, int* error);
// A read/write view of the whole store at an address the system chooses; null on failure.
uint8_t* MapAliasView(const BackingStore& store, int* error);
// A read/write view of [offset, offset + byteCount) of the store placed over reserved space at `at`.
bool MapViewAt(const BackingStore& store, uintptr_t at, uint64_t offset, uint64_t byteCount, int* error);
// Gives the whole store back as zero bytes.
void ZeroBackingStore(const BackingStore& store, uint8_t* aliasView);

// Page-granular; on reserved space, ReadWrite yields zero-filled private memory.
bool Protect(uintptr_t start, uint64_t byteCount, Access access, int* error);
inline constexpr uint64_t kPageBytes = 0x1000;
}  // namespace platform
