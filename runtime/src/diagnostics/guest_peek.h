// Guest reads that never fault, for diagnostics: a value is readable only where the MiB tables map it.
#pragma once

#include <cstdint>
#include <optional>

namespace GuestPeek {
std::optional<uint8_t> Byte(uint32_t guestAddr);
std::optional<uint32_t> Word(uint32_t guestAddr);  // big-endian
}  // namespace GuestPeek
