// Deferred SO_CONNECT (ioctl 4) on a socket the guest has not made non-blocking: the host connect is started
// at once and probed by the completion pump without waiting, for at most 10 seconds.
#pragma once

#include <cstdint>
#include <optional>

#include "hle/net/deferred_preparation.h"
#include "hle/net/deferred_socket_work.h"

namespace NetworkHle {
inline constexpr uint32_t kConnectCommand = 4;
inline constexpr int32_t kTimedOut = -40;
inline constexpr int32_t kShutDownWhileConnecting = -40;
inline constexpr int32_t kClosedWhileConnecting = -56;

Preparation<DeferredConnectWork> PrepareDeferredConnect(uint32_t command, uint32_t input, uint32_t inputLength);
// Starts the host connect and appends the work to the store's connect list.
bool InstallDeferredConnect(DeferredConnectWork& work, const DeferredNetworkRoute& route);
// The outcome once known at now (steady nanoseconds), else nothing: the work keeps waiting.
std::optional<int32_t> ProbeDeferredConnect(const DeferredConnectWork& work, int64_t now);
// Records a successful connection in the slot, or logs the failure; the result to deliver.
int32_t ApplySettledConnect(const DeferredConnectWork& work, int32_t outcome);
// Settles every waiting connect of the slot with result; those already settled keep theirs.
void AbortPendingDeferredConnects(uint32_t socket, int32_t result);
}  // namespace NetworkHle
