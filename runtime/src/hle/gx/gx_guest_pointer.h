// Host views of guest ranges for the graphics layer.
#pragma once

#include <cstdint>

namespace GxBridge {
// The host view of [guestAddr, guestAddr + byteCount): null for address 0 and for a range no guest region holds
// (reported within the cap of gx_gpu_read.h as "[gx] GX guest pointer: memory error ..."). Never faults.
uint8_t* GuestPointer(uint32_t guestAddr, uint64_t byteCount);
// The same (null for 0) through the cached view of main RAM, whichever mirror the address is in, so that the renderer's
// write tracking of its host ranges applies to the bytes.
uint8_t* CachedGuestPointer(uint32_t guestAddr, uint64_t byteCount);
}  // namespace GxBridge
