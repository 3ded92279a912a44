// Records that bind a guest entry address to host code.
#pragma once

#include <cstdint>

struct CpuContext;

using GuestEntry = void (*)(CpuContext*);

namespace TranslatedFunctionKind {
inline constexpr uint8_t kBase = 0;
inline constexpr uint8_t kMod = 1;
inline constexpr uint8_t kNative = 2;
}  // namespace TranslatedFunctionKind

// FPR14..FPR31 live in bits 14..31 of a nonvolatile FPR mask.
inline constexpr uint32_t kNonvolatileFprMaskBits = 0xFFFFC000u;
// The guest's context-loading routine: it must change r14..r31, so they are never restored after it.
inline constexpr uint32_t kGuestLoadContextAddress = 0x80046AA0u;

// One registration of a guest entry point.
struct TranslatedFunctionInfo {
  uint32_t guestAddress;
  const char* name;  // kept by pointer: must live as long as the process
  uint64_t tieKey;
  uint32_t priority;  // 0: the kind's default
  uint32_t nonvolatileFprMask;
  const void* hostFunction;  // for host-address lookups only; may be null
  GuestEntry entry;
  uint8_t rawDispatch;
  uint8_t kind;
  // A native's entry wrapped so that it restores r14..r31 itself; its raw record then needs no guard around it.
  GuestEntry gprRestoringEntry = nullptr;
};

// A registration reduced to what a call needs.
struct RawDispatchRecord {
  uint32_t guestAddress;
  GuestEntry entry;
  uint32_t nonvolatileFprMask;  // bits 14..31 only
  uint8_t saveGprs;             // 1: the caller restores r14..r31 after the call
};

const char* TranslatedFunctionKindName(uint8_t kind);
uint32_t EffectivePriority(uint32_t priority, uint8_t kind);
uint32_t KindOrder(uint8_t kind);
// True when `candidate` replaces `winner` at their address.
bool RegistrationBeats(const TranslatedFunctionInfo& candidate, const TranslatedFunctionInfo& winner);
