// A resolved look-up written into the guest's output area: a hostent for gethostbyname, an addrinfo chain for
// getaddrinfo, one address for inet_aton.
#pragma once

#include <cstdint>

#include "hle/net/deferred_network_store.h"

namespace NetworkHle {
// The request's result: -28 for an output area that is 0 or unmapped. May throw Memory::AccessViolation.
int32_t WriteDnsAnswer(const DeferredDnsCompletion& completion);
}  // namespace NetworkHle
