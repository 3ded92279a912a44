// The socket waits that the deferral takes off the guest thread: a blocking connect and a poll with a time-out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hle/net/deferred_network_route.h"
#include "hle/net/poll_descriptors.h"
#include "platform/host_socket.h"

namespace NetworkHle {
struct DeferredConnectWork {
  DeferredNetworkRoute route;
  bool noDeadline = false;
  int64_t deadline = 0;  // steady-clock nanoseconds
  uint32_t socket = 0;
  int native = -1;
  uint64_t generation = 0;
  platform::SocketAddress address;
  std::optional<int32_t> settledResult;
};

struct DeferredPollWork {
  DeferredNetworkRoute route;
  bool noDeadline = false;
  int64_t deadline = 0;  // steady-clock nanoseconds
  uint32_t output = 0;
  uint32_t outputLength = 0;
  std::vector<CopiedDescriptor> descriptors;
};
}  // namespace NetworkHle
