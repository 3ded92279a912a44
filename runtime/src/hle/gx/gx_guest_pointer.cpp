// Guest ranges to host views, with the bridge's log line for a bad one.
#include "hle/gx/gx_guest_pointer.h"

#include "memory/access_violation.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory_regions.h"

namespace GxBridge {
uint8_t* GuestPointer(uint32_t guestAddr, uint64_t byteCount) {
  if (guestAddr == 0) return nullptr;
  try {
    return Memory::GetPointer(guestAddr, byteCount);
  } catch (const Memory::AccessViolation& error) {
    LogMemoryError("gx", "GX guest pointer", error);
    return nullptr;
  }
}

uint8_t* CachedGuestPointer(uint32_t guestAddr, uint64_t byteCount) {
  if (guestAddr == 0) return nullptr;
  return GuestPointer(CachedGxMainRamAddress(CanonicalizeGxMainRamAddress(guestAddr)), byteCount);
}
}  // namespace GxBridge
