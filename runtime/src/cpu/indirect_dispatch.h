// Calls and jumps to guest addresses known only at run time.
#pragma once

#include <cstdint>

#include "cpu/cpu_context.h"
#include "cpu/dispatch_memo.h"
#include "cpu/translated_function.h"
#include "cpu/translated_function_registry.h"

// The guest routine that receives post-processing path flags in r4.
inline constexpr uint32_t kPostProcessingPathsRoutine = 0x8023BD38;

// The registration's save-r14..r31 decision: natives, except the context-loading routine.
inline bool RestoresGprsAfter(const TranslatedFunctionInfo& info) {
  return info.kind == TranslatedFunctionKind::kNative && info.guestAddress != kGuestLoadContextAddress;
}

// A call that keeps only r14..r31 (a native), on the context that is already current.
void CallRestoringGprs(uint32_t guestAddr, GuestEntry entry, CpuContext* ctx);
// Everything of InvokeIndirectCpu but its inline fast path: memo misses, guarded calls, the r4 adjustment, the stops.
void InvokeIndirectCpuSlow(uint32_t guestAddr, CpuContext* ctx);
// As InvokeIndirectCpu for an unresolved bctr; a missing target stops the process with the jump-target report.
void InvokeIndirectJump(uint32_t guestAddr, CpuContext* ctx);
// Calls the record's entry; false when the record or its entry is null.
bool TryDispatchRawCpuTarget(const RawDispatchRecord* record, CpuContext* ctx);
[[noreturn]] void ReportMissingCpuTarget(uint32_t guestAddr, CpuContext* ctx);
// The winning registration at `guestAddr`: through this thread's memo once the registry is published.
const TranslatedFunctionInfo* LookupResolvedMemoized(uint32_t guestAddr);

// Sets the current translated execution address (unless 0) for the scope's lifetime.
class TranslatedExecutionAddressScope {
 public:
  explicit TranslatedExecutionAddressScope(uint32_t guestAddr)
      : previous_(RecompMod::CurrentTranslatedExecutionAddress()) {
    if (guestAddr != 0) RecompMod::SetCurrentTranslatedExecutionAddress(guestAddr);
  }
  ~TranslatedExecutionAddressScope() { RecompMod::SetCurrentTranslatedExecutionAddress(previous_); }
  TranslatedExecutionAddressScope(const TranslatedExecutionAddressScope&) = delete;
  TranslatedExecutionAddressScope& operator=(const TranslatedExecutionAddressScope&) = delete;

 private:
  uint32_t previous_;
};

// Calls the guest function at `guestAddr` on `ctx` (null: the persistent context). Callee exceptions pass through
// after the nonvolatile registers, the current context and the translated execution address are restored.
// Inline: a warm call whose target needs no FPR guard, on the context that is already current, costs one probe of
// the warm-call memo and one indirect call at the call site (a native that keeps r14..r31 one direct call more);
// the first call, and everything else, goes out of line.
inline void InvokeIndirectCpu(uint32_t guestAddr, CpuContext* ctx) {
  // A slot never filled holds address 0, which never takes this path: a matching address means a filled slot.
  // The slot is filled only once the registry is published, and never for the post-processing routine.
  const WarmCallMemoEntry& slot = WarmCallMemoSlot(guestAddr);
  if (slot.guestAddress == guestAddr && guestAddr != 0 && ctx != nullptr && ctx == CurrentCpuContextOrNull()) {
    if (slot.saveGprs != 0) return CallRestoringGprs(guestAddr, slot.entry, ctx);
    TranslatedExecutionAddressScope address(guestAddr);
    slot.entry(ctx);
    return;
  }
  InvokeIndirectCpuSlow(guestAddr, ctx);
}

// Whether InvokeIndirectCpu would find something to call at `guestAddr` (same lookups and memos).
bool IsGuestTargetRegistered(uint32_t guestAddr);

// The call sequence shared by every dispatch path: restores the FPRs of `fprMask`, r14..r31 when `saveGprs`,
// enters a scope for `ctx` when it is not current, and tracks the translated execution address.
void RunDispatchedCall(uint32_t guestAddr, GuestEntry entry, uint32_t fprMask, bool saveGprs, CpuContext* ctx);

