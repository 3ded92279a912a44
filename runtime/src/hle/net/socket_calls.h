// Socket results as the guest sees them, recorded as the last socket error, and the host address probe.
#pragma once

#include <cstdint>

#include "hle/net/socket_table.h"

namespace NetworkHle {
// The translated error, stored as the last socket error.
int32_t SocketFailure(int error, bool dataPath);
// A non-negative count; the last socket error becomes 0.
int32_t SocketSuccess(int64_t count);
// -2 (stored) when the guest may not reach the destination: loopback, link-local or the any-address, unless
// allowed in Config.toml; 0 otherwise.
int32_t RefusedDestination(const platform::SocketAddress& address);
// -2 (stored) for a bind to every interface unless allowed in Config.toml; 0 otherwise.
int32_t RefusedBind(const platform::SocketAddress& address);
// The host's IPv4 address as a host-order value: the local end of a datagram socket aimed at a public resolver
// (nothing is sent), or a fixed private address.
uint32_t ResolveDefaultInterfaceIp();
// The public resolver's two addresses, host order.
inline constexpr uint32_t kPrimaryDns = 0x01010101;
inline constexpr uint32_t kSecondaryDns = 0x01000001;
}  // namespace NetworkHle
