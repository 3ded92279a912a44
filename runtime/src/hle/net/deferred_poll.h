// Deferred SO_POLL (ioctl 11) with a time-out other than 0: the descriptors are copied to the host and polled
// by the completion pump without waiting until one is ready or the time-out passes.
#pragma once

#include <cstdint>
#include <optional>

#include "hle/net/deferred_preparation.h"
#include "hle/net/deferred_socket_work.h"

namespace NetworkHle {
inline constexpr uint32_t kPollCommand = 11;

Preparation<DeferredPollWork> PrepareDeferredPoll(uint32_t command, uint32_t input, uint32_t inputLength,
                                                  uint32_t output, uint32_t outputLength);
bool InstallDeferredPoll(DeferredPollWork& work, const DeferredNetworkRoute& route);
// The count of ready descriptors or an error once done at now (steady nanoseconds), else nothing.
std::optional<int32_t> ProbeDeferredPoll(DeferredPollWork& work, int64_t now);
// Writes the returned events into the guest's descriptors: the result to deliver (-28 when the area no longer
// holds them). A guest memory fault propagates.
int32_t WriteBackDeferredPoll(const DeferredPollWork& work, int32_t result);
}  // namespace NetworkHle
