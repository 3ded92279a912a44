// The guest's socket numbers as host ones: address families, socket types and protocols, option levels and
// names, poll bits, the 8-byte guest socket address, and which addresses the guest may reach.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host_socket.h"

namespace NetworkHle {
inline constexpr uint32_t kGuestInet4 = 2;
inline constexpr uint32_t kGuestInet6 = 23;
inline constexpr uint32_t kGuestSocketAddressBytes = 8;

std::optional<platform::SocketFamily> MapWiiAf(uint32_t family);
// Stream (1) and datagram (2) only.
std::optional<platform::SocketKind> MapWiiSocketType(uint32_t type);
// 0, 6 (TCP) and 17 (UDP) only.
bool IsAllowedProtocol(uint32_t protocol);
// A guest option level and name (level 0xFFFF socket, 6 TCP); none for an option the host is not asked for.
std::optional<platform::SocketOption> MapSockOpt(uint32_t level, uint32_t name);

// Requested events: only the guest's read-normal, read-band and write-normal bits are asked for.
uint16_t GuestPollRequest(uint32_t guestEvents);
uint32_t GuestPollResult(uint16_t events);

// The 8-byte record at address: its port (+2) and IPv4 address (+4); the caller checks the 8 bytes.
platform::SocketAddress ReadWiiSockAddr(uint32_t address);
// Length 8, family 2, port, IPv4 address; the caller checks the 8 bytes.
void WriteWiiSockAddr(uint32_t address, const platform::SocketAddress& native);

bool IsLoopbackOrLinkLocal(const platform::SocketAddress& address);
bool IsAnyAddress(const platform::SocketAddress& address);
// Whether [network] allow_local_addresses lets the guest reach loopback and link-local peers and bind to every
// interface; off unless set.
bool LocalAddressesAllowed();
}  // namespace NetworkHle
