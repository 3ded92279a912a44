// The deferral store, synchronous routes and waiter validity.
#include "hle/net/deferred_network_store.h"

#include <cstdio>

#include "hle/os/guest_fiber_manager.h"
#include "hle/os/os_records.h"
#include "memory/access_violation.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace NetworkHle {
namespace {
// Ties a finished network request back to the guest thread that waits for it, by token. SyncRoute
// draws a token, writes it into the guest's wait queue and puts it in the route; finished look-ups
// pass through the completion queue, and a result stays stored under its token until TakeResult
// moves it out. The completion queue and the pending marks share one mutex, the results have
// another. DeferredNetworkWaiterIsValid compares a route with guest memory to notice a wait that
// has ended.
constexpr uint32_t kWaitQueueBytes = 16;
// The token is 64 bits wide and follows the two thread words at 0 and 4, so it ends exactly at the
// 16 bytes checked for the queue.
constexpr uint32_t kWaitQueueToken = 8;
constexpr uint32_t kThreadFieldsBytes = 32;

uint32_t CurrentGuestThread() {
  const uint32_t current = Memory::Read32(GuestOs::kCurrentThread);
  return current != 0 ? current : GuestOs::kDefaultThread;
}

bool RouteMemoryIsMapped(uint32_t waitQueue, uint32_t thread) {
  return Memory::Contains(thread + GuestOs::ThreadField::kState, kThreadFieldsBytes) &&
         Memory::Contains(waitQueue, kWaitQueueBytes);
}

// The thread parked alone on the queue, off every other list.
bool ParkedAlone(const DeferredNetworkRoute& route) {
  using namespace GuestOs::ThreadField;
  // Both queue words naming this thread, with no neighbours linked in the thread itself, make it
  // the sole waiter. The token tells this wait from a later one by the same thread on the same
  // queue.
  return Memory::Read16(route.thread + kState) == GuestOs::ThreadState::kWaiting &&
         Memory::Read32(route.thread + kQueue) == route.waitQueue &&
         Memory::Read32(route.waitQueue) == route.thread && Memory::Read32(route.waitQueue + 4) == route.thread &&
         Memory::Read64(route.waitQueue + kWaitQueueToken) == route.token &&
         Memory::Read32(route.thread + kNext) == 0 && Memory::Read32(route.thread + kPrev) == 0;
}

// The thread could not park (the scheduler had no way to switch away) and is still running in its request,
// settling completions itself.
bool RunningInItsRequest(const DeferredNetworkRoute& route) {
  return route.thread == CurrentGuestThread() &&
         Memory::Read16(route.thread + GuestOs::ThreadField::kState) == GuestOs::ThreadState::kRunning &&
         Memory::Read32(route.waitQueue) == 0 && Memory::Read64(route.waitQueue + kWaitQueueToken) == route.token;
}
}  // namespace

uint64_t DeferredNetworkStore::DrawToken() {
  uint64_t token = nextToken_.fetch_add(1);
  // Only a wrapped counter gives 0, which stands for no token elsewhere; the second draw then
  // gives 1.
  if (token == 0) token = nextToken_.fetch_add(1);
  return token;
}

void DeferredNetworkStore::QueueCompletions(DnsCompletionQueue completions) {
  std::lock_guard lock(completionMutex_);
  completions_.splice(completions_.end(), completions);
}

DnsCompletionQueue DeferredNetworkStore::TakeCompletions() {
  DnsCompletionQueue taken;
  std::lock_guard lock(completionMutex_);
  taken.swap(completions_);
  // The marks go under the same lock as the swap, so a token stops being pending once its
  // completion is taken, even if no result is stored yet. Erasing a token that has no mark does
  // nothing.
  for (const DeferredDnsCompletion& completion : taken) pending_.erase(completion.route.token);
  return taken;
}

void DeferredNetworkStore::MarkPending(uint64_t token) {
  std::lock_guard lock(completionMutex_);
  pending_.insert(token);
}

bool DeferredNetworkStore::IsPending(uint64_t token) {
  std::lock_guard lock(completionMutex_);
  return pending_.contains(token);
}

void DeferredNetworkStore::ClearPending(uint64_t token) {
  std::lock_guard lock(completionMutex_);
  pending_.erase(token);
}

void DeferredNetworkStore::StoreResult(uint64_t token, int32_t result) {
  std::lock_guard lock(resultMutex_);
  // try_emplace leaves an existing value alone, so a duplicate is noticed before the newer result
  // replaces it.
  const auto [entry, inserted] = results_.try_emplace(token, result);
  if (inserted) return;
  std::fprintf(stderr, "[net] duplicate deferred network token %llu\n", static_cast<unsigned long long>(token));
  entry->second = result;
}

bool DeferredNetworkStore::TakeResult(uint64_t token, int32_t* result) {
  std::lock_guard lock(resultMutex_);
  const auto found = results_.find(token);
  if (found == results_.end()) return false;
  *result = found->second;
  // A result can be taken once; a second call with the same token finds nothing.
  results_.erase(found);
  return true;
}

void DeferredNetworkStore::NoteSchedulerThread(const char* what) {
  std::lock_guard lock(schedulerMutex_);
  const std::thread::id self = std::this_thread::get_id();
  if (!schedulerThread_) {
    schedulerThread_ = self;
  } else if (*schedulerThread_ != self) {
    std::fprintf(stderr, "[net] deferred network %s ran off the emulation thread\n", what);
  }
}

DeferredNetworkStore& GetDeferredNetworkStore() {
  static DeferredNetworkStore* const store = new DeferredNetworkStore;
  return *store;
}

void NoteDeferredNetworkSchedulerThread(const char* what) { GetDeferredNetworkStore().NoteSchedulerThread(what); }

std::optional<DeferredNetworkRoute> SyncRoute(uint32_t waitQueue) {
  if (waitQueue == 0) return std::nullopt;
  NoteDeferredNetworkSchedulerThread("submission");
  const uint64_t token = GetDeferredNetworkStore().DrawToken();
  const uint32_t thread = CurrentGuestThread();
  if (!RouteMemoryIsMapped(waitQueue, thread)) return std::nullopt;
  // Each new wait overwrites the token in the queue, which makes any older route on this queue
  // fail the token comparison.
  Memory::Write64(waitQueue + kWaitQueueToken, token);
  return DeferredNetworkRoute{kRouteSync, token, waitQueue, thread, 0, 0};
}

bool DeferredNetworkWaiterIsValid(const DeferredNetworkRoute& route) {
  if (route.waitQueue == 0 || route.thread == 0) return false;
  // The mapping test comes first because the later ones read these areas. An access violation
  // during the tests counts as a waiter that is gone and does not reach the caller.
  try {
    if (!RouteMemoryIsMapped(route.waitQueue, route.thread)) return false;
    if (Fiber::GuestFiberManager::IsTerminated(route.thread)) return false;
    return ParkedAlone(route) || RunningInItsRequest(route);
  } catch (const Memory::AccessViolation&) {
    return false;
  }
}
}  // namespace NetworkHle
