// Indirect calls and jumps: per-thread memos first, then the registry.
#include "cpu/indirect_dispatch.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cpu/dispatch_memo.h"
#include "cpu/nonvolatile_guards.h"
#include "cpu/translated_function_registry.h"
#include "fatal/fatal_path_hooks.h"
#include "fatal/runtime_crash.h"
#include "cpu/game_graphics_options.h"

namespace DispatchMemoState {
// Runs the translated or native function registered at a guest address chosen at run time.
// DispatchResolved asks for a raw dispatch record first, falls back to the full registration, and
// hands either to CallSequence, which sets the execution address, guards nonvolatile registers and
// enters the context. The thread-local memos stand in front of the registry and are used only once
// it is published, because earlier answers could still change. A target that cannot be found ends
// the process: calls through ReportMissingCpuTarget, jumps through StopForMissingJumpTarget.
thread_local constinit IndirectRawDispatchMemoEntry g_indirectRawDispatchMemo[kDispatchMemoSlots] = {};
thread_local constinit IndirectResolvedDispatchMemoEntry g_indirectResolvedDispatchMemo[kDispatchMemoSlots] = {};
thread_local constinit WarmCallMemoEntry g_warmCallMemo[kDispatchMemoSlots] = {};
}  // namespace DispatchMemoState

namespace {
constexpr uint32_t kAlwaysDisabledPostProcessingPath = 0x20;

// The hot path of every dispatch: kept inline so the guards and memo probes cost no calls.
#define BRACKENHOLD_HOT_INLINE __attribute__((always_inline)) inline

BRACKENHOLD_HOT_INLINE void CallSequence(uint32_t guestAddr, GuestEntry entry, uint32_t fprMask, bool saveGprs,
                                         CpuContext* ctx) {
  TranslatedExecutionAddressScope address(guestAddr);
  if (fprMask == 0 && ctx == CurrentCpuContextOrNull()) {  // no FPRs to keep, no context to enter: at most r14..r31
    PpcNonvolatileGprGuard gprs(saveGprs ? ctx : nullptr);
    entry(ctx);
    return;
  }
  PpcNonvolatileGprGuard gprs(saveGprs ? ctx : nullptr);
  PpcNonvolatileFprGuard fprs(ctx, fprMask);
  // The scope closes before the register guards do, so the previous context is current again by
  // the time ctx gets its saved registers back.
  if (ctx != CurrentCpuContextOrNull()) {
    CpuContextScope scope(ctx);
    entry(ctx);
  } else {
    entry(ctx);
  }
}

BRACKENHOLD_HOT_INLINE bool CallRawRecord(const RawDispatchRecord* record, CpuContext* ctx) {
  if (record == nullptr || record->entry == nullptr) return false;
  CallSequence(record->guestAddress, record->entry, record->nonvolatileFprMask, record->saveGprs != 0, ctx);
  return true;
}

BRACKENHOLD_HOT_INLINE const TranslatedFunctionInfo* ResolvedMemoized(uint32_t guestAddr) {
  if (!TranslatedFunctionRegistry::lookupPublished_) return TranslatedFunctionRegistry::FindByAddressPtrSlow(guestAddr);
  IndirectResolvedDispatchMemoEntry& slot = ResolvedDispatchMemoSlot(guestAddr);
  // Slots are shared: 0x80001000 and 0x80001800 map to the same one, so the full address is
  // compared, and the later lookup overwrites the earlier. The valid byte keeps a zeroed slot from
  // passing as a remembered miss for address 0.
  if (slot.valid && slot.guestAddress == guestAddr) return slot.pointer;
  const TranslatedFunctionInfo* info = TranslatedFunctionRegistry::FindByAddressPtrSlow(guestAddr);
  slot = {1, guestAddr, info};
  return info;
}

BRACKENHOLD_HOT_INLINE const RawDispatchRecord* LookupRawMemoized(uint32_t guestAddr) {
  // Null before publication sends callers on to the resolved lookup, which also works at that
  // stage.
  if (!TranslatedFunctionRegistry::lookupPublished_) return nullptr;
  IndirectRawDispatchMemoEntry& slot = RawDispatchMemoSlot(guestAddr);
  if (slot.valid && slot.guestAddress == guestAddr) return slot.pointer;
  return TranslatedFunctionRegistry::FindRawByAddressPtrMiss(guestAddr, slot);
}

// Remembers a published target's call for the inline path when it keeps no FPRs and runs under the address it
// was looked up by. The post-processing routine stays out: its calls adjust r4 first.
void RememberWarmCall(uint32_t guestAddr, uint32_t targetAddr, GuestEntry entry, uint32_t fprMask, bool saveGprs) {
  // Address 0 marks a never-filled warm slot and so cannot be stored, and the slot has no field
  // for an FPR mask or a second address.
  if (!TranslatedFunctionRegistry::lookupPublished_ || guestAddr == 0 || guestAddr != targetAddr ||
      guestAddr == kPostProcessingPathsRoutine || fprMask != 0) {
    return;
  }
  WarmCallMemoSlot(guestAddr) = {guestAddr, saveGprs ? 1u : 0u, entry};
}

// Resolves and calls; false when nothing callable is registered at the address.
BRACKENHOLD_HOT_INLINE bool DispatchResolved(uint32_t guestAddr, CpuContext* ctx) {
  if (const RawDispatchRecord* record = LookupRawMemoized(guestAddr); record != nullptr && record->entry != nullptr) {
    // Filled before the call, so nested calls to the same address can already use the slot.
    RememberWarmCall(guestAddr, record->guestAddress, record->entry, record->nonvolatileFprMask, record->saveGprs != 0);
    CallSequence(record->guestAddress, record->entry, record->nonvolatileFprMask, record->saveGprs != 0, ctx);
    return true;
  }
  const TranslatedFunctionInfo* info = ResolvedMemoized(guestAddr);
  if (info == nullptr || info->entry == nullptr) return false;
  const uint32_t fprMask = info->nonvolatileFprMask & kNonvolatileFprMaskBits;
  RememberWarmCall(guestAddr, info->guestAddress, info->entry, fprMask, RestoresGprsAfter(*info));
  CallSequence(info->guestAddress, info->entry, fprMask, RestoresGprsAfter(*info), ctx);
  return true;
}

[[noreturn]] void StopForMissingJumpTarget(uint32_t guestAddr, const CpuContext* ctx) {
  fmt::print(stderr,
             "[runtime] InvokeIndirectJump: target 0x{:x} is not a registered function.\n"
             "This is likely a switch statement jump table that the translator\n"
             "failed to recognize. The function containing this bctr needs\n"
             "proper switch pattern recognition.\n",
             guestAddr);
  // Read ctr and lr rather than pc here: translated code does not maintain pc, and a bctr takes
  // its target from ctr.
  fmt::print(stderr,
             "[runtime] Indirect jump context: pc=0x{:x} lr=0x{:x} ctr=0x{:x} r1=0x{:x} r3=0x{:x} r29=0x{:x} "
             "r30=0x{:x} r31=0x{:x}\n",
             ctx->pc, ctx->lr, ctx->ctr, ctx->r[1], ctx->r[3], ctx->r[29], ctx->r[30], ctx->r[31]);
  DumpHostStackTraceForRuntimeHelper();
  std::fflush(stderr);
  const std::string message = fmt::format(
      "The game stopped because an indirect jump targeted guest address 0x{:x}, but that address is not a "
      "registered translated function.\n\nThe translator may have missed a switch/jump-table target.",
      guestAddr);
  RuntimeCrash::WriteCrashArtifacts("missing_jump_target", message, &guestAddr);
  RuntimeCrash::SetRuntimeExitCode(1);
  RuntimeCrash::ShowRuntimeFatalPopup("Missing indirect jump target", message);
  RuntimeCrash::MarkFatalErrorReported();
  std::exit(1);
}
}  // namespace

// Makes the same two lookups as DispatchResolved without calling, so true means that a dispatch to
// this address would find an entry.
bool IsGuestTargetRegistered(uint32_t guestAddr) {
  if (const RawDispatchRecord* raw = LookupRawMemoized(guestAddr); raw != nullptr && raw->entry != nullptr) return true;
  const TranslatedFunctionInfo* info = ResolvedMemoized(guestAddr);
  return info != nullptr && info->entry != nullptr;
}

const TranslatedFunctionInfo* LookupResolvedMemoized(uint32_t guestAddr) { return ResolvedMemoized(guestAddr); }

void RunDispatchedCall(uint32_t guestAddr, GuestEntry entry, uint32_t fprMask, bool saveGprs, CpuContext* ctx) {
  CallSequence(guestAddr, entry, fprMask, saveGprs, ctx);
}

// Mask 0 means no FPR is kept, which lets CallSequence take its short path when ctx is already
// current.
void CallRestoringGprs(uint32_t guestAddr, GuestEntry entry, CpuContext* ctx) {
  CallSequence(guestAddr, entry, 0, true, ctx);
}

bool TryDispatchRawCpuTarget(const RawDispatchRecord* record, CpuContext* ctx) { return CallRawRecord(record, ctx); }

void ReportMissingCpuTarget(uint32_t guestAddr, CpuContext* ctx) { RuntimeCrash::FatalMissingGuestTarget(guestAddr, ctx); }

void InvokeIndirectCpuSlow(uint32_t guestAddr, CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  if (guestAddr == kPostProcessingPathsRoutine) {
    // Clears the switched-off paths from the routine's r4 argument, plus bit 0x20 whatever the
    // settings: with 0x10 disabled, 0x3f becomes 0x0f. The edit is made in the context itself and
    // is not undone here after the call.
    ctx->r[4] &= ~RuntimeGameGraphicsOptions::DisabledPostProcessingPathsState() & ~kAlwaysDisabledPostProcessingPath;
  } else if (guestAddr == 0) {
    // A null function pointer is reported before any lookup is made.
    ReportMissingCpuTarget(0, ctx);
  }
  if (!DispatchResolved(guestAddr, ctx)) ReportMissingCpuTarget(guestAddr, ctx);
}

// Unlike InvokeIndirectCpuSlow, this leaves r4 alone for the post-processing routine and looks
// address 0 up like any other; a miss gets the jump-table report.
void InvokeIndirectJump(uint32_t guestAddr, CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  if (!DispatchResolved(guestAddr, ctx)) StopForMissingJumpTarget(guestAddr, ctx);
}
