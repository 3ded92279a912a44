// Direct guest calls whose targets need more than a plain host call: natives at known addresses
// (InvokeDirectCpu), translations with a nonvolatile FPR mask (DispatchKnownTranslatedCpuTargetStatic), and the
// gate of statefree variants (IsBaseTranslatedCpuTargetActive). Generated code instantiates them per address.
#pragma once

#include <cstdint>

#include "cpu/abi_adaptors.h"
#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/nonvolatile_guards.h"
#include "cpu/translated_function.h"
#include "cpu/translated_function_registry.h"

// A native replacement bound when the program is built. The unit that owns the replacement specialises this
// for its address with `static constexpr bool kBound = true;` and `static constexpr auto kFunction = &fn;`;
// the specialisation must be visible wherever InvokeDirectCpu is instantiated for that address.
template <uint32_t A>
struct StaticDirectCpuBinding {
  static constexpr bool kBound = false;
};

// Saves the FPR slots of a compile-time mask (bits 14..31) and writes them back at the end of the scope.
template <uint32_t M>
class FixedNonvolatileFprGuard {
  static_assert((M & ~kNonvolatileFprMaskBits) == 0, "only FPR14..FPR31 are nonvolatile");

 public:
  explicit FixedNonvolatileFprGuard(CpuContext* ctx) : ctx_(ctx) {
    for (unsigned n = 14; n < 32; ++n) {
      if ((M >> n) & 1) saved_[n - 14] = ctx_->f[n].u64;
    }
  }
  ~FixedNonvolatileFprGuard() {
    for (unsigned n = 14; n < 32; ++n) {
      if ((M >> n) & 1) ctx_->f[n].u64 = saved_[n - 14];
    }
  }
  FixedNonvolatileFprGuard(const FixedNonvolatileFprGuard&) = delete;
  FixedNonvolatileFprGuard& operator=(const FixedNonvolatileFprGuard&) = delete;

 private:
  CpuContext* ctx_;
  uint64_t saved_[18];
};

// The winning registration at A, or null. After publication the first result is kept for the rest of the run
// (the registry can no longer change): later calls cost one load.
template <uint32_t A>
inline const TranslatedFunctionInfo* ResolveDirectCpuTargetInfoCached() {
  static constinit uintptr_t cachedValue = 0;  // 0 not resolved, 1 nothing registered, else the record
  if (cachedValue != 0) {
    return cachedValue == 1 ? nullptr : reinterpret_cast<const TranslatedFunctionInfo*>(cachedValue);
  }
  const bool published = TranslatedFunctionRegistry::lookupPublished_;
  const TranslatedFunctionInfo* info = LookupResolvedMemoized(A);
  if (published) cachedValue = info != nullptr ? reinterpret_cast<uintptr_t>(info) : 1;
  return info;
}

// A direct call of the native (or other winner) at A on ctx (null: the persistent context). r14..r31 of a
// native target and the FPRs of its mask are put back; a missing target ends the process.
template <uint32_t A>
inline void InvokeDirectCpu(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  if constexpr (StaticDirectCpuBinding<A>::kBound) {
    PpcNonvolatileGprGuard gprs(ctx);
    if (ctx == CurrentCpuContextOrNull()) {
      AbiRawCpuThunk<StaticDirectCpuBinding<A>::kFunction>::Invoke(ctx);
    } else {
      CpuContextScope scope(ctx);
      AbiRawCpuThunk<StaticDirectCpuBinding<A>::kFunction>::Invoke(ctx);
    }
  } else {
    const TranslatedFunctionInfo* info = ResolveDirectCpuTargetInfoCached<A>();
    if (info == nullptr || info->entry == nullptr) ReportMissingCpuTarget(A, ctx);
    RunDispatchedCall(A, info->entry, info->nonvolatileFprMask & kNonvolatileFprMaskBits, RestoresGprsAfter(*info),
                      ctx);
  }
}

// A direct call of the translation `Target` at A whose registration carries the FPR mask M: the caller finds
// those slots unchanged. No registry lookup.
template <uint32_t A, uint32_t M, GuestEntry Target>
inline void DispatchKnownTranslatedCpuTargetStatic(CpuContext* ctx) {
  if (ctx == CurrentCpuContextOrNull()) {
    FixedNonvolatileFprGuard<M> fprs(ctx);
    Target(ctx);
    return;
  }
  CpuContextScope scope(ctx);
  TranslatedExecutionAddressScope address(A);
  FixedNonvolatileFprGuard<M> fprs(ctx);
  Target(ctx);
}

namespace DirectCallDetail {
// The gate's decision for A: stored into `cachedVerdict` (1 false, 2 true) once the registry is published.
bool DecideBaseTranslatedActive(uint32_t guestAddr, uint8_t& cachedVerdict);
}  // namespace DirectCallDetail

// Whether the winner at A is still its base translation, so that a statefree variant may stand in for it.
template <uint32_t A>
inline bool IsBaseTranslatedCpuTargetActive() {
  static constinit uint8_t cachedVerdict = 0;  // 0 not decided, 1 false, 2 true
  if (cachedVerdict != 0) return cachedVerdict == 2;
  return DirectCallDetail::DecideBaseTranslatedActive(A, cachedVerdict);
}

// The full-state branch of a gated statefree call: another winner at A (a mod translation or a native) runs
// through the registry; with nothing registered there the base translation is called directly.
template <uint32_t A, GuestEntry Base>
inline void InvokeGatedFullStateCpu(CpuContext* ctx) {
  const TranslatedFunctionInfo* info = ResolveDirectCpuTargetInfoCached<A>();
  if (info == nullptr || info->entry == nullptr) return Base(ctx);
  RunDispatchedCall(A, info->entry, info->nonvolatileFprMask & kNonvolatileFprMaskBits, RestoresGprsAfter(*info),
                    ctx);
}
