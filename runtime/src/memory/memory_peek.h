// Observer reads of guest memory: never fault, never materialise a deferred read, never print.
#pragma once

#include <cstdint>
#include <optional>

#include "memory/memory_tables.h"

namespace Memory {
// The byte at guestAddr when a view maps it and no deferred read covers its MiB, else nullopt. Safe from any
// thread: it only reads the tables and mapped views, which outlive every region change.
inline std::optional<uint8_t> PeekByte(uint32_t guestAddr) {
  using namespace MemoryInline;
  const uint32_t mib = guestAddr >> kMiBShift;
  if (LoadEntry(g_deferredReadCoveredPages[mib]) != 0) return std::nullopt;
  const uint8_t* host = LoadEntry(g_pageTable[mib].host);
  const uint32_t offset = guestAddr & (kMiBBytes - 1);
  if (host == nullptr || offset >= LoadEntry(g_pageTable[mib].length)) return std::nullopt;
  return *reinterpret_cast<const volatile uint8_t*>(host + offset);
}

// The big-endian value at guestAddr when every byte is peekable, else nullopt.
template <typename T>
std::optional<T> Peek(uint32_t guestAddr) {
  constexpr uint32_t kLast = sizeof(T) - 1;
  if (guestAddr > 0xFFFFFFFFu - kLast) return std::nullopt;
  T value = 0;
  for (uint32_t i = 0; i <= kLast; ++i) {
    const std::optional<uint8_t> byte = PeekByte(guestAddr + i);
    if (!byte) return std::nullopt;
    value = static_cast<T>((value << 8) | *byte);
  }
  return value;
}

inline std::optional<uint16_t> Peek16(uint32_t guestAddr) { return Peek<uint16_t>(guestAddr); }
inline std::optional<uint32_t> Peek32(uint32_t guestAddr) { return Peek<uint32_t>(guestAddr); }
}  // namespace Memory
