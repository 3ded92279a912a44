// Per-thread direct-mapped memos of dispatch lookups, keyed by guest address.
#pragma once

#include <cstdint>

#include "cpu/translated_function.h"

template <typename Target>
struct DispatchMemoEntry {
  uint8_t valid;
  uint32_t guestAddress;
  const Target* pointer;  // null: a remembered miss
};

using IndirectRawDispatchMemoEntry = DispatchMemoEntry<RawDispatchRecord>;
using IndirectResolvedDispatchMemoEntry = DispatchMemoEntry<TranslatedFunctionInfo>;

// A warm call's whole decision in one slot, for targets that keep no FPRs: filled from the raw record or the
// resolved registration once either has been looked up, so both kinds of target take one probe.
struct WarmCallMemoEntry {
  uint32_t guestAddress;  // 0: never filled
  uint32_t saveGprs;      // 1: the caller restores r14..r31 after the call
  GuestEntry entry;
};

inline constexpr uint32_t kDispatchMemoSlots = 512;

constexpr uint32_t DispatchMemoSlot(uint32_t guestAddr) { return ((guestAddr >> 2) * 433u) & (kDispatchMemoSlots - 1); }

namespace DispatchMemoState {
// Zero at thread start; constinit so inline probes reach them without a TLS wrapper call.
extern thread_local constinit IndirectRawDispatchMemoEntry g_indirectRawDispatchMemo[kDispatchMemoSlots];
extern thread_local constinit IndirectResolvedDispatchMemoEntry g_indirectResolvedDispatchMemo[kDispatchMemoSlots];
extern thread_local constinit WarmCallMemoEntry g_warmCallMemo[kDispatchMemoSlots];
}  // namespace DispatchMemoState

// This thread's memo slot of `guestAddr`. The registry never changes after publication, so slots never go stale.
inline IndirectRawDispatchMemoEntry& RawDispatchMemoSlot(uint32_t guestAddr) {
  return DispatchMemoState::g_indirectRawDispatchMemo[DispatchMemoSlot(guestAddr)];
}
inline IndirectResolvedDispatchMemoEntry& ResolvedDispatchMemoSlot(uint32_t guestAddr) {
  return DispatchMemoState::g_indirectResolvedDispatchMemo[DispatchMemoSlot(guestAddr)];
}
inline WarmCallMemoEntry& WarmCallMemoSlot(uint32_t guestAddr) {
  return DispatchMemoState::g_warmCallMemo[DispatchMemoSlot(guestAddr)];
}
