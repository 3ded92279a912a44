// Range-checked access to guest strings and buffers.
#include "memory/guest_buffer.h"

#include <cstring>

#include "memory/memory_regions.h"

namespace Memory {
// Tests guest ranges with Contains before taking a host pointer, so a bad address turns into an
// empty, null or false answer. Strings are read byte by byte, because their length is unknown
// until the NUL.
std::optional<std::string> ReadGuestString(uint32_t guestAddr, uint32_t maxBytes) {
  if (guestAddr == 0) return std::nullopt;
  std::string text;
  // The bound is inclusive to leave room for the NUL: with maxBytes 4, "abcd" is accepted when its
  // NUL sits at index 4.
  for (uint64_t i = 0; i <= maxBytes; ++i) {
    const uint64_t addr = uint64_t{guestAddr} + i;
    if (addr > 0xFFFFFFFFull || !Contains(static_cast<uint32_t>(addr), 1)) return std::nullopt;
    const char c = static_cast<char>(*GetPointer(static_cast<uint32_t>(addr), 1));
    if (c == '\0') return text;
    text.push_back(c);
  }
  return std::nullopt;
}

uint8_t* CheckedGuestRange(uint32_t guestAddr, uint64_t byteCount) {
  if (guestAddr == 0 || uint64_t{guestAddr} + byteCount > 0x100000000ull) return nullptr;
  // An empty range is tested as one byte, so its address must still be mapped.
  const uint64_t checked = byteCount == 0 ? 1 : byteCount;
  if (!Contains(guestAddr, checked)) return nullptr;
  return GetPointer(guestAddr, checked);
}

bool WriteGuestString(uint32_t guestAddr, const std::string& text) {
  uint8_t* host = CheckedGuestRange(guestAddr, text.size() + 1);
  if (host == nullptr) return false;
  std::memcpy(host, text.c_str(), text.size() + 1);
  return true;
}
}  // namespace Memory
