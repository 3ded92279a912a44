// A small guest memory for fuzz targets of code that reads and writes guest memory: one heap buffer behind the
// accessors' tables at 0x80000000, everything else unmapped. AddressSanitizer sees every access, which the
// runtime's fixed guest base would hide from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace FakeGuestMemory {
inline constexpr uint32_t kBase = 0x80000000;
inline constexpr uint32_t kBytes = 0x100000;  // one MiB

// Maps the buffer on first use and zeroes it; the host address of guest kBase.
uint8_t* Reset();
// Copies bytes to guest `guestAddr`, cut at the end of the buffer; the count copied.
size_t Load(uint32_t guestAddr, const uint8_t* bytes, size_t count);
}  // namespace FakeGuestMemory
