// Host views of guest ranges for the graphics layer.
#pragma once

#include <cstdint>

namespace GxBridge {
// The host view of [guestAddr, guestAddr + byteCount): null for address 0 and for a range outside guest memory
// (logged as "[gx] GX guest pointer: memory error ...").
uint8_t* GuestPointer(uint32_t guestAddr, uint64_t byteCount);
}  // namespace GxBridge
