// Name look-ups of the ip/top device, deferred: prepared from the guest's request on the guest thread, resolved
// by a small pool of host worker threads, handed back to the completion pump as completions.
#pragma once

#include <cstdint>
#include <optional>

#include "hle/net/deferred_network_store.h"
#include "hle/net/deferred_preparation.h"
#include "platform/host_resolver.h"

namespace NetworkHle {
inline constexpr uint32_t kGetHostByNameCommand = 17;
inline constexpr uint32_t kInetAtonCommand = 21;
// The answer to a malformed request.
inline constexpr int32_t kBadRequest = -28;

// One look-up: its completion, allocated before the work is handed over, and the guest's hints.
struct DeferredDnsWork {
  DnsCompletionQueue completion;
  bool hasHints = false;
  platform::ResolverHints hints;
};

// The word of a kind in messages.
const char* DnsKindWord(DeferredDnsKind kind);
// The result of a failed look-up of the kind.
int32_t DnsFailureResult(DeferredDnsKind kind);

// SO_GETHOSTBYNAME (17) and inet_aton (21).
Preparation<DeferredDnsWork> PrepareDeferredScalarDns(uint32_t command, uint32_t input, uint32_t inputLength,
                                                      uint32_t output, uint32_t outputLength);
// SO_GETADDRINFO (24).
Preparation<DeferredDnsWork> PrepareDeferredGetAddrInfo(uint32_t inputCount, uint32_t ioCount, uint32_t vectorTable);
// Hands the work with its route to a worker; false when no worker can take it (none could be started, or the
// pool's queue is full).
bool InstallDeferredDns(DeferredDnsWork& work, const DeferredNetworkRoute& route);
// Resolves the work and queues its completion; runs on a worker.
void ResolveDeferredDns(DeferredDnsWork work);

// The resolver the workers call; the host's unless a test replaces it.
using DnsResolver = platform::Resolution (*)(const std::string& node, const std::string& service,
                                             const platform::ResolverHints& hints, size_t keepAtMost);
class ScopedDnsResolver {
 public:
  explicit ScopedDnsResolver(DnsResolver resolver);
  ~ScopedDnsResolver();
  ScopedDnsResolver(const ScopedDnsResolver&) = delete;
  ScopedDnsResolver& operator=(const ScopedDnsResolver&) = delete;

 private:
  DnsResolver previous_;
};
}  // namespace NetworkHle
