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
// Records the connection in the slot (remote port and address, connected); the last socket error becomes 0.
void RecordConnection(WiiSocket& slot, const platform::SocketAddress& address);
// Waits up to timeoutMs (for ever when negative) for a connecting socket to become writable or fail: 1 when
// it did, 0 when not yet, -1 (error set) when the wait itself failed.
int ProbeConnectSettled(int native, int timeoutMs, int* error);
// The outcome of a settled connect: 0 when the socket has no error and a peer, else the translated error.
int32_t ClassifySettledConnect(int native);
// Closes the guest socket: its SSL sessions are cleared and its waiting connects answer -56. 0, or -8 (also the
// last error) for an index above 23 or a free slot.
int32_t DeleteWiiSocket(uint32_t index);
// Closes every guest socket the same way.
void CleanupAllWiiSockets();
// Moves the slot's stream connection to another port of the same peer with a new socket, waiting up to 10 s;
// the new socket is blocking. 0, or the result (also the last error) with the slot unchanged.
int32_t ReconnectWiiSocket(uint32_t index, uint16_t port);
// The host's IPv4 address as a host-order value: the local end of a datagram socket aimed at a public resolver
// (nothing is sent), or a fixed private address.
uint32_t ResolveDefaultInterfaceIp();
// The public resolver's two addresses, host order.
inline constexpr uint32_t kPrimaryDns = 0x01010101;
inline constexpr uint32_t kSecondaryDns = 0x01000001;
}  // namespace NetworkHle
