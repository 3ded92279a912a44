// The queue of pending completions and its drain.
#include "hle/nand/pending_nand_callbacks.h"

#include <algorithm>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_function_registry.h"
#include "hle/nand/nand_log.h"
#include "hle/os/interrupts.h"

namespace {
// A floor under the caller's budget: a budget of 1 still allows 64 entries, and one of 100 allows
// 100.
constexpr int32_t kMinimumDrain = 64;
// One flag per thread, so a drain on one thread does not block a drain on another.
thread_local bool t_draining = false;

// Clearing the flag in the destructor covers every way out, an exception from a callback included;
// a flag left set would stop this thread from draining again.
struct DrainScope {
  DrainScope() { t_draining = true; }
  ~DrainScope() { t_draining = false; }
};

// Inside the deferred-callback bracket, so that no callback switches guest threads: with a context, on a copy of
// it that outlives the callback and leaves the pump's registers unchanged; without one, on the persistent context.
void RunCallback(const PendingNandCallback& entry, CpuContext* ctx) {
  DeferredGuestCallbackBracket bracket;
  // The persistent context is used in place, so r3, r4 and whatever the callback changes stay
  // changed afterwards.
  if (ctx == nullptr) {
    CpuContext* persistent = GetPersistentCpuContext();
    persistent->r[3] = static_cast<uint32_t>(entry.result);
    persistent->r[4] = entry.argument;
    InvokeIndirectCpu(entry.callback, persistent);
    return;
  }
  CpuContext copy = *ctx;
  copy.r[3] = static_cast<uint32_t>(entry.result);
  copy.r[4] = entry.argument;
  // Declared after the copy, so it is destroyed before the copy it points to; the bracket outlasts
  // both.
  CpuContextScope scope(&copy);
  InvokeIndirectCpu(entry.callback, &copy);
}
}  // namespace

void PendingNandCallbackQueue::Push(const PendingNandCallback& entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
}

std::optional<PendingNandCallback> PendingNandCallbackQueue::TakeFront() {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  // Copied out before the pop, because a reference to the front would dangle after it.
  const PendingNandCallback entry = entries_.front();
  entries_.pop_front();
  return entry;
}

size_t PendingNandCallbackQueue::Size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

PendingNandCallbackQueue& PendingNandCallbacks() {
  static PendingNandCallbackQueue queue;
  return queue;
}

void NandQueueIosCallback(uint32_t callback, int32_t result, uint32_t argument) {
  if (callback == 0) return;
  PendingNandCallbacks().Push({callback, result, argument});
}

bool NandProcessPendingCallbacks(CpuContext* ctx, int32_t budget) {
  if (budget <= 0 || t_draining) return false;
  DrainScope draining;
  const int32_t limit = std::max(budget, kMinimumDrain);
  bool took = false;
  // Callbacks can queue more while this runs, and those entries may still be taken in the same
  // drain; the limit stops a callback that queues itself again from holding the thread forever.
  // Dropped entries count too.
  for (int32_t count = 0; count < limit; ++count) {
    const std::optional<PendingNandCallback> entry = PendingNandCallbacks().TakeFront();
    if (!entry) break;
    took = true;
    // Push itself accepts a zero callback, so the check is needed here as well.
    if (entry->callback == 0) continue;
    // An address without a translated function is logged and dropped, not queued again, and the
    // drain goes on.
    if (TranslatedFunctionRegistry::FindByAddressPtrSlow(entry->callback) == nullptr) {
      LogNandError("InvokeNandCallback", "callback 0x%08X not found in registry", entry->callback);
      continue;
    }
    RunCallback(*entry, ctx);
  }
  return took;
}
