// The completion pump: finished name look-ups first, oldest first, each delivered to its route.
#include "hle/net/network_completions.h"

#include "hle/nand/pending_nand_callbacks.h"
#include "hle/os/sleep_wakeup.h"

namespace NetworkHle {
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
    DeliverDeferredNetworkResult(ctx, store, completion.route, completion.result);
    delivered = true;
  }
  return delivered;
}
