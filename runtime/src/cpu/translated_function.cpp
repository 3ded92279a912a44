// Kind names and the winner rule between two registrations of one address.
#include "cpu/translated_function.h"

// When two registrations claim one guest address, the winner is decided by priority, then by kind,
// then by tie key.
const char* TranslatedFunctionKindName(uint8_t kind) {
  switch (kind) {
    case TranslatedFunctionKind::kBase: return "base translated";
    case TranslatedFunctionKind::kMod: return "mod translated";
    case TranslatedFunctionKind::kNative: return "native";
    default: return "unknown";
  }
}

uint32_t EffectivePriority(uint32_t priority, uint8_t kind) {
  // An explicit priority replaces the kind's default entirely, so a native registered with 50
  // loses to a mod left at its default of 100.
  if (priority != 0) return priority;
  if (kind == TranslatedFunctionKind::kNative) return 10000;
  if (kind == TranslatedFunctionKind::kMod) return 100;
  return 0;
}

uint32_t KindOrder(uint8_t kind) {
  // Unknown kinds rank with base code.
  return kind == TranslatedFunctionKind::kNative || kind == TranslatedFunctionKind::kMod ? kind : 0;
}

bool RegistrationBeats(const TranslatedFunctionInfo& candidate, const TranslatedFunctionInfo& winner) {
  const uint32_t candidatePriority = EffectivePriority(candidate.priority, candidate.kind);
  const uint32_t winnerPriority = EffectivePriority(winner.priority, winner.kind);
  if (candidatePriority != winnerPriority) return candidatePriority > winnerPriority;
  if (KindOrder(candidate.kind) != KindOrder(winner.kind)) return KindOrder(candidate.kind) > KindOrder(winner.kind);
  // The comparison is strict: on a full tie the present winner stays.
  return candidate.tieKey > winner.tieKey;
}
