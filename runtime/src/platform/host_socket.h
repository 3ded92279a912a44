// Non-blocking host sockets for the guest's network stack: close-on-exec, no SIGPIPE, interrupted calls
// retried. Failures answer false (or -1) with the OS error number (an errno value) in `error`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {
enum class SocketFamily : uint8_t { Inet4, Inet6 };
enum class SocketKind : uint8_t { Stream, Datagram };

// An IPv4 address in bytes[0..3] or an IPv6 address, network byte order; the port in host order.
struct SocketAddress {
  SocketFamily family = SocketFamily::Inet4;
  uint16_t port = 0;
  std::array<uint8_t, 16> bytes{};
};

enum class SocketOption : uint8_t {
  ReuseAddress,
  KeepAlive,
  Broadcast,
  Linger,  // value: on or off; lingerSeconds: the time
  SendBuffer,
  ReceiveBuffer,
  SendLowWater,
  ReceiveLowWater,
  SendTimeout,     // value in milliseconds
  ReceiveTimeout,  // value in milliseconds
  Error,
  Type,  // 1 stream, 2 datagram
  NoDelay,
};
struct SocketOptionValue {
  int32_t value = 0;
  int32_t lingerSeconds = 0;
};

// Message flags of receive and send.
inline constexpr uint32_t kSocketOutOfBand = 1;
inline constexpr uint32_t kSocketPeek = 2;

// Poll events, as bits independent of the OS.
inline constexpr uint16_t kPollReadNormal = 0x01;
inline constexpr uint16_t kPollReadBand = 0x02;
inline constexpr uint16_t kPollPriority = 0x04;
inline constexpr uint16_t kPollWriteNormal = 0x08;
inline constexpr uint16_t kPollWriteBand = 0x10;
inline constexpr uint16_t kPollError = 0x20;
inline constexpr uint16_t kPollHangUp = 0x40;
inline constexpr uint16_t kPollInvalid = 0x80;

struct PollEntry {
  int descriptor = -1;
  uint16_t requested = 0;
  uint16_t returned = 0;
};

// A new non-blocking socket; -1 on failure.
int OpenSocket(SocketFamily family, SocketKind kind, int protocol, int* error);
void CloseSocket(int descriptor);
bool SetSocketBlocking(int descriptor, bool blocking, int* error);
bool BindSocket(int descriptor, const SocketAddress& address, int* error);
bool ConnectSocket(int descriptor, const SocketAddress& address, int* error);
bool ListenSocket(int descriptor, int backlog, int* error);
// how: 0 receive, 1 send, 2 both.
bool ShutdownSocket(int descriptor, int how, int* error);
// Bytes received (0 at the peer's end) or -1; `from` receives the sender when not null.
int64_t ReceiveFrom(int descriptor, std::span<uint8_t> buffer, uint32_t flags, SocketAddress* from, int* error);
// Bytes sent or -1; to a connected peer when `to` is null.
int64_t SendTo(int descriptor, std::span<const uint8_t> data, uint32_t flags, const SocketAddress* to, int* error);
bool LocalAddress(int descriptor, SocketAddress* address, int* error);
bool PeerAddress(int descriptor, SocketAddress* address, int* error);
bool GetSocketOption(int descriptor, SocketOption option, SocketOptionValue* value, int* error);
bool SetSocketOption(int descriptor, SocketOption option, const SocketOptionValue& value, int* error);
// Sets every entry's returned events; the count of entries with any, or -1. A negative timeout waits for ever.
int PollSockets(std::span<PollEntry> entries, int timeoutMs, int* error);
}  // namespace platform
