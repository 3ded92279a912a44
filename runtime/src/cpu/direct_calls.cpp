// Out-of-line part of the statefree gate.
#include "cpu/direct_calls.h"

namespace DirectCallDetail {
// Decides whether the winner at an address is its base translation; publication is sampled before
// the lookup, so an earlier answer is never cached.
bool DecideBaseTranslatedActive(uint32_t guestAddr, uint8_t& cachedVerdict) {
  const bool published = TranslatedFunctionRegistry::lookupPublished_;
  const TranslatedFunctionInfo* info = LookupResolvedMemoized(guestAddr);
  const bool verdict = info != nullptr && info->kind == TranslatedFunctionKind::kBase;
  if (published) cachedVerdict = verdict ? 2 : 1;
  return verdict;
}
}  // namespace DirectCallDetail
