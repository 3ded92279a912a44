// Guest reads for diagnostics straight from the host views the MiB tables point to.
#include "diagnostics/guest_peek.h"

#include <cstring>

#include "memory/memory_tables.h"

namespace GuestPeek {
namespace {
// Turns a guest address into a host pointer, or null where the tables map nothing, which Byte and
// Word pass on as nullopt.
const uint8_t* HostOf(uint32_t guestAddr, uint32_t byteCount) {
  using namespace MemoryInline;
  const uint32_t mib = guestAddr >> kMiBShift;
  if (const uintptr_t bias = LoadEntry(g_fullPageBias[mib]); bias != 0) {
    // The table stores the bias plus one, so that 0 can mean there is no full-page mapping.
    return reinterpret_cast<const uint8_t*>(bias + guestAddr - 1);
  }
  const uint8_t* host = LoadEntry(g_pageTable[mib].host);
  const uint32_t offset = guestAddr & (kMiBBytes - 1);
  // The whole value must fit: with length 0x1000, a word at offset 0xFFD would end at 0x1001 and
  // is refused.
  if (host == nullptr || offset + byteCount > LoadEntry(g_pageTable[mib].length)) return nullptr;
  return host + offset;
}
}  // namespace

std::optional<uint8_t> Byte(uint32_t guestAddr) {
  const uint8_t* host = HostOf(guestAddr, 1);
  if (host == nullptr) return std::nullopt;
  return *host;
}

std::optional<uint32_t> Word(uint32_t guestAddr) {
  const uint8_t* host = HostOf(guestAddr, 4);
  if (host == nullptr) return std::nullopt;
  uint32_t raw;
  std::memcpy(&raw, host, sizeof(raw));
  return __builtin_bswap32(raw);
}
}  // namespace GuestPeek
