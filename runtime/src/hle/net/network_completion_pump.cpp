// The completion pump: finished name look-ups first, oldest first, each delivered to its route.
#include "hle/net/network_completions.h"

#include "hle/nand/pending_nand_callbacks.h"
#include "hle/net/deferred_dns.h"
#include "hle/net/dns_answers.h"
#include "hle/net/net_log.h"
#include "hle/os/sleep_wakeup.h"
#include "memory/access_violation.h"

namespace NetworkHle {
namespace {
constexpr int32_t kWriteFaulted = -28;

int32_t SettleDns(const DeferredDnsCompletion& completion) {
  if (completion.result != 0) return completion.result;
  try {
    return WriteDnsAnswer(completion);
  } catch (const Memory::AccessViolation& fault) {
    const std::string_view message = fault.what();
    NetFail("dns %s '%s' result write faulted: %.*s -> wii=%d", DnsKindWord(completion.kind), completion.node.c_str(),
            static_cast<int>(message.size()), message.data(), kWriteFaulted);
    return kWriteFaulted;
  }
}
}  // namespace

void DeliverDeferredNetworkResult(CpuContext* ctx, DeferredNetworkStore& store, const DeferredNetworkRoute& route,
                                  int32_t result) {
  if (route.kind == kRouteAsync) {
    NandQueueIosCallback(route.callback, result, route.callbackArgument);
    return;
  }
  store.StoreResult(route.token, result);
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
    if (completion.route.kind == kRouteSync && !DeferredNetworkWaiterIsValid(completion.route)) continue;
    DeliverDeferredNetworkResult(ctx, store, completion.route, SettleDns(completion));
    delivered = true;
  }
  return delivered;
}
