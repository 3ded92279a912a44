// The completion pump: finished name look-ups first, oldest first, then polls, then connects, each in install
// order, each delivered to its route.
#include "hle/net/network_completions.h"

#include <cstdio>
#include <new>

#include "hle/nand/pending_nand_callbacks.h"
#include "hle/net/deferred_connect.h"
#include "hle/net/deferred_dns.h"
#include "hle/net/deferred_network_clock.h"
#include "hle/net/deferred_poll.h"
#include "hle/net/dns_answers.h"
#include "hle/net/net_log.h"
#include "hle/os/sleep_wakeup.h"
#include "memory/access_violation.h"

namespace NetworkHle {
namespace {
// Each pass turns finished network work into a result, writes any output into guest memory and
// then hands the result to the request's route. Name look-ups arrive already finished and are
// taken from the store as one batch. Polls and connects stay in their lists and are probed again
// on later passes until they settle. A guest memory fault during a look-up's or poll's write
// becomes the result -28, so the requester still gets an answer and the rest of the pass goes on.
constexpr int32_t kWriteFaulted = -28;

// The view does not own its text: it may be used only while the caught exception is alive, as
// inside the two handlers below.
std::string_view MessageOf(const Memory::AccessViolation& fault) { return fault.what(); }

// Only a look-up with result 0 has an answer to write; a failure code passes through without
// touching guest memory.
int32_t SettleDns(const DeferredDnsCompletion& completion) {
  if (completion.result != 0) return completion.result;
  try {
    return WriteDnsAnswer(completion);
  } catch (const Memory::AccessViolation& fault) {
    const std::string_view message = MessageOf(fault);
    NetFail("dns %s '%s' result write faulted: %.*s -> wii=%d", DnsKindWord(completion.kind), completion.node.c_str(),
            static_cast<int>(message.size()), message.data(), kWriteFaulted);
    return kWriteFaulted;
  }
}

int32_t WriteBackPoll(const DeferredPollWork& work, int32_t result) {
  try {
    return WriteBackDeferredPoll(work, result);
  } catch (const Memory::AccessViolation& fault) {
    const std::string_view message = MessageOf(fault);
    NetFail("SO_POLL(wait) result write faulted for %llu descriptor(s): %.*s -> wii=%d",
            static_cast<unsigned long long>(work.descriptors.size()), static_cast<int>(message.size()),
            message.data(), kWriteFaulted);
    return kWriteFaulted;
  }
}

// Only a synchronous route has a sleeping thread that can vanish; an asynchronous one is never
// dropped here.
bool WaiterIsGone(const DeferredNetworkRoute& route) {
  return route.kind == kRouteSync && !DeferredNetworkWaiterIsValid(route);
}

// Settles the works of one list in order: a gone waiter drops its work, a settled one is delivered.
template <typename Work, typename Settle>
bool PumpList(CpuContext* ctx, DeferredNetworkStore& store, std::list<Work>& works, Settle settle) {
  bool delivered = false;
  for (auto work = works.begin(); work != works.end();) {
    if (WaiterIsGone(work->route)) {
      // The token is read before the erase, which destroys the work that holds it.
      store.ClearPending(work->route.token);
      work = works.erase(work);
      continue;
    }
    // No value means the work has not settled yet: it keeps its place in the list for a later
    // pass.
    const std::optional<int32_t> result = settle(*work);
    if (!result) {
      ++work;
      continue;
    }
    // Copied because the erase destroys the work, while delivery still needs its route.
    const DeferredNetworkRoute route = work->route;
    work = works.erase(work);
    DeliverDeferredNetworkResult(ctx, store, route, *result);
    // Cleared only after delivery, so a stored result is in place before the token stops counting
    // as pending.
    store.ClearPending(route.token);
    delivered = true;
  }
  return delivered;
}
}  // namespace

void DeliverDeferredNetworkResult(CpuContext* ctx, DeferredNetworkStore& store, const DeferredNetworkRoute& route,
                                  int32_t result) {
  if (route.kind == kRouteAsync) {
    NandQueueIosCallback(route.callback, result, route.callbackArgument);
    return;
  }
  try {
    // The result must be stored before the wake below, or the woken thread could look for it too
    // early.
    store.StoreResult(route.token, result);
  } catch (const std::bad_alloc&) {
    // The waiter still wakes: finding no result under its token, it answers the request with an error.
    std::fprintf(stderr, "[net] deferred network result of token %llu could not be stored\n",
                 static_cast<unsigned long long>(route.token));
  }
  OS_HLE_WakeupThreadNoReschedule(ctx, route.waitQueue);
}
}  // namespace NetworkHle

extern "C" bool Network_HLE_ProcessCompletions(CpuContext* ctx) {
  using namespace NetworkHle;
  if (ctx == nullptr) return false;
  NoteDeferredNetworkSchedulerThread("completion pump");
  DeferredNetworkStore& store = GetDeferredNetworkStore();
  bool delivered = false;
  for (const DeferredDnsCompletion& completion : store.TakeCompletions()) {
    // Checked before SettleDns, so nothing is written to guest memory for a waiter that is gone.
    if (WaiterIsGone(completion.route)) continue;
    DeliverDeferredNetworkResult(ctx, store, completion.route, SettleDns(completion));
    delivered = true;
  }
  if (store.Polls().empty() && store.Connects().empty()) return delivered;
  // One clock reading serves every poll and connect of the pass, so all are judged against the
  // same moment.
  const int64_t now = DeferredNetworkNow();
  // The |= always runs its right side, so the connects below are pumped even when something was
  // already delivered.
  delivered |= PumpList(ctx, store, store.Polls(), [now](DeferredPollWork& work) -> std::optional<int32_t> {
    const std::optional<int32_t> result = ProbeDeferredPoll(work, now);
    if (!result) return std::nullopt;
    return WriteBackPoll(work, *result);
  });
  delivered |= PumpList(ctx, store, store.Connects(), [now](DeferredConnectWork& work) -> std::optional<int32_t> {
    const std::optional<int32_t> outcome = ProbeDeferredConnect(work, now);
    if (!outcome) return std::nullopt;
    return ApplySettledConnect(work, *outcome);
  });
  return delivered;
}
