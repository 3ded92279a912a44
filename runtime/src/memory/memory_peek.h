// Observer reads of guest memory: never fault, never materialise a deferred read, never print.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "memory/memory_tables.h"

namespace Memory {
// The big-endian value at guestAddr when the readable table covers every byte, else nullopt. Safe from any
// thread: it only reads the tables and mapped views, which outlive every region change.
template <typename T>
std::optional<T> Peek(uint32_t guestAddr) {
  constexpr uint32_t kLast = sizeof(T) - 1;
  if (guestAddr > 0xFFFFFFFFu - kLast) return std::nullopt;
  const uintptr_t bias = MemoryInline::LoadEntry(MemoryInline::g_fullReadablePageBias[guestAddr >> MemoryInline::kMiBShift]);
  const uintptr_t lastBias =
      MemoryInline::LoadEntry(MemoryInline::g_fullReadablePageBias[(guestAddr + kLast) >> MemoryInline::kMiBShift]);
  if (bias == 0 || lastBias == 0) return std::nullopt;
  T value{};
  auto* bytes = reinterpret_cast<uint8_t*>(&value);
  for (uint32_t i = 0; i <= kLast; ++i) {
    const uint32_t at = guestAddr + i;
    const uintptr_t byteBias = (at >> MemoryInline::kMiBShift) == (guestAddr >> MemoryInline::kMiBShift) ? bias : lastBias;
    bytes[kLast - i] = *reinterpret_cast<const volatile uint8_t*>(byteBias + at - 1);
  }
  return value;
}

inline std::optional<uint16_t> Peek16(uint32_t guestAddr) { return Peek<uint16_t>(guestAddr); }
inline std::optional<uint32_t> Peek32(uint32_t guestAddr) { return Peek<uint32_t>(guestAddr); }
}  // namespace Memory
