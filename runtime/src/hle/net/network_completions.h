// Completions of deferred network requests, settled on the guest thread by the alarm pump.
#pragma once

#include <cstdint>

#include "hle/net/deferred_network_store.h"

struct CpuContext;

extern "C" {
// Settles finished deferred requests and delivers their results; true when it delivered anything.
bool Network_HLE_ProcessCompletions(CpuContext* ctx);
}

namespace NetworkHle {
// An asynchronous route queues its callback with the result; a synchronous one stores the result under its
// token and wakes the queue.
void DeliverDeferredNetworkResult(CpuContext* ctx, DeferredNetworkStore& store, const DeferredNetworkRoute& route,
                                  int32_t result);
}  // namespace NetworkHle
