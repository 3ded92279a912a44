// Range-checked access to guest strings and buffers for replacements that answer a bad pointer with an
// error code instead of a fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Memory {
// The NUL-terminated text at guestAddr, without its NUL; empty when a byte before the NUL is unmapped or no
// NUL comes within maxBytes. Never throws, prints nothing.
std::optional<std::string> ReadGuestString(uint32_t guestAddr, uint32_t maxBytes);
// Host view of [guestAddr, guestAddr + byteCount) when the whole range is mapped and does not wrap; null
// otherwise (also for guestAddr 0). A byteCount of 0 gives a valid pointer for any mapped guestAddr.
uint8_t* CheckedGuestRange(uint32_t guestAddr, uint64_t byteCount);
// Writes text and a NUL; false (nothing written) when the range is not mapped.
bool WriteGuestString(uint32_t guestAddr, const std::string& text);
}  // namespace Memory
