// Guest ranges to host views, with the bridge's capped report of a bad one.
#include "hle/gx/gx_guest_pointer.h"

#include "hle/gx/gx_gpu_read.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory_regions.h"

namespace GxBridge {
uint8_t* GuestPointer(uint32_t guestAddr, uint64_t byteCount) {
  if (guestAddr == 0) return nullptr;
  if (!GpuReadable(guestAddr, byteCount)) {
    ReportUnreadable(GpuRead::kGuestPointer, guestAddr, byteCount);
    return nullptr;
  }
  return Memory::GetPointer(guestAddr, byteCount == 0 ? 1 : byteCount);
}

uint8_t* CachedGuestPointer(uint32_t guestAddr, uint64_t byteCount) {
  if (guestAddr == 0) return nullptr;
  return GuestPointer(CachedGxMainRamAddress(CanonicalizeGxMainRamAddress(guestAddr)), byteCount);
}
}  // namespace GxBridge
