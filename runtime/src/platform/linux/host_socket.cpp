// Host sockets over POSIX sockets.
#include "platform/host_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {
// Repeats call while it fails with EINTR; stores errno in error when it fails otherwise.
template <typename Call>
auto Retried(int* error, Call call) {
  for (;;) {
    const auto result = call();
    // Zero counts as success too: recvfrom returns it when a stream peer has closed, and bind,
    // listen and shutdown return it when they succeed.
    if (result >= 0) return result;
    if (errno == EINTR) continue;
    *error = errno;
    return result;
  }
}

// Fills native from address and returns the length the kernel expects for that family. The port is
// converted from host order, but the address bytes are copied as they are, so they must already be
// in network order. A family other than Inet6 is treated as IPv4 and uses the first 4 bytes.
socklen_t ToNative(const SocketAddress& address, sockaddr_storage* native) {
  std::memset(native, 0, sizeof *native);
  if (address.family == SocketFamily::Inet6) {
    auto* six = reinterpret_cast<sockaddr_in6*>(native);
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(address.port);
    std::memcpy(&six->sin6_addr, address.bytes.data(), 16);
    return sizeof(sockaddr_in6);
  }
  auto* four = reinterpret_cast<sockaddr_in*>(native);
  four->sin_family = AF_INET;
  four->sin_port = htons(address.port);
  std::memcpy(&four->sin_addr, address.bytes.data(), 4);
  return sizeof(sockaddr_in);
}

// The reverse of ToNative: the port comes back in host order, the address bytes stay in network
// order. For IPv4 only the first 4 bytes are written, and the family keeps the default of
// SocketAddress.
SocketAddress FromNative(const sockaddr_storage& native) {
  SocketAddress address;
  if (native.ss_family == AF_INET6) {
    const auto& six = reinterpret_cast<const sockaddr_in6&>(native);
    address.family = SocketFamily::Inet6;
    address.port = ntohs(six.sin6_port);
    std::memcpy(address.bytes.data(), &six.sin6_addr, 16);
  } else {
    const auto& four = reinterpret_cast<const sockaddr_in&>(native);
    address.port = ntohs(four.sin_port);
    std::memcpy(address.bytes.data(), &four.sin_addr, 4);
  }
  return address;
}

// Translates the two flags known here and drops other bits, so a caller's unknown flag never
// reaches the kernel as some unrelated MSG_ value.
int NativeFlags(uint32_t flags) {
  return ((flags & kSocketOutOfBand) != 0 ? MSG_OOB : 0) | ((flags & kSocketPeek) != 0 ? MSG_PEEK : 0);
}

struct NativeOption {
  SocketOption option;
  int level;
  int name;
};
// Linger and the two timeouts take a struct in getsockopt and setsockopt, so the callers of this
// table handle them apart; the other rows are read and written as a plain int.
constexpr NativeOption kNativeOptions[] = {
    {SocketOption::ReuseAddress, SOL_SOCKET, SO_REUSEADDR},
    {SocketOption::KeepAlive, SOL_SOCKET, SO_KEEPALIVE},
    {SocketOption::Broadcast, SOL_SOCKET, SO_BROADCAST},
    {SocketOption::Linger, SOL_SOCKET, SO_LINGER},
    {SocketOption::SendBuffer, SOL_SOCKET, SO_SNDBUF},
    {SocketOption::ReceiveBuffer, SOL_SOCKET, SO_RCVBUF},
    {SocketOption::SendLowWater, SOL_SOCKET, SO_SNDLOWAT},
    {SocketOption::ReceiveLowWater, SOL_SOCKET, SO_RCVLOWAT},
    {SocketOption::SendTimeout, SOL_SOCKET, SO_SNDTIMEO},
    {SocketOption::ReceiveTimeout, SOL_SOCKET, SO_RCVTIMEO},
    {SocketOption::Error, SOL_SOCKET, SO_ERROR},
    {SocketOption::Type, SOL_SOCKET, SO_TYPE},
    {SocketOption::NoDelay, IPPROTO_TCP, TCP_NODELAY},
};

const NativeOption& NativeOf(SocketOption option) {
  for (const NativeOption& entry : kNativeOptions) {
    if (entry.option == option) return entry;
  }
  return kNativeOptions[0];
}

bool IsTimeout(SocketOption option) {
  return option == SocketOption::SendTimeout || option == SocketOption::ReceiveTimeout;
}

struct PollBit {
  uint16_t neutral;
  short native;
};
// One neutral bit may have two rows. Requesting kPollReadNormal sets both POLLRDNORM and POLLIN,
// and either one in the result reports kPollReadNormal.
constexpr PollBit kPollBits[] = {
    {kPollReadNormal, POLLRDNORM}, {kPollReadNormal, POLLIN},  {kPollReadBand, POLLRDBAND},
    {kPollPriority, POLLPRI},      {kPollWriteNormal, POLLWRNORM}, {kPollWriteNormal, POLLOUT},
    {kPollWriteBand, POLLWRBAND},  {kPollError, POLLERR},      {kPollHangUp, POLLHUP},
    {kPollInvalid, POLLNVAL},
};
}  // namespace

int OpenSocket(SocketFamily family, SocketKind kind, int protocol, int* error) {
  const int domain = family == SocketFamily::Inet6 ? AF_INET6 : AF_INET;
  // SOCK_CLOEXEC sets the flag as the socket is created, leaving no gap in which another thread's
  // fork and exec could inherit the descriptor.
  const int type = (kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC;
  const int descriptor = socket(domain, type, protocol);
  if (descriptor < 0) {
    *error = errno;
    return -1;
  }
  // Sockets start non-blocking; a caller that wants blocking calls must ask with
  // SetSocketBlocking.
  if (!SetSocketBlocking(descriptor, false, error)) {
    // The error was stored before this, so an errno set by close does not replace it.
    close(descriptor);
    return -1;
  }
  return descriptor;
}

void CloseSocket(int descriptor) {
  // A negative descriptor is ignored, so the -1 of a failed OpenSocket can be passed here.
  if (descriptor >= 0) close(descriptor);
}

bool SetSocketBlocking(int descriptor, bool blocking, int* error) {
  const int flags = fcntl(descriptor, F_GETFL);
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is changed.
  if (flags < 0 || fcntl(descriptor, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) < 0) {
    *error = errno;
    return false;
  }
  return true;
}

bool BindSocket(int descriptor, const SocketAddress& address, int* error) {
  sockaddr_storage native;
  const socklen_t length = ToNative(address, &native);
  return Retried(error, [&] { return bind(descriptor, reinterpret_cast<const sockaddr*>(&native), length); }) == 0;
}

bool ConnectSocket(int descriptor, const SocketAddress& address, int* error) {
  sockaddr_storage native;
  const socklen_t length = ToNative(address, &native);
  // A non-blocking connect interrupted by a signal goes on in the background; asking again reports its state.
  const int result = connect(descriptor, reinterpret_cast<const sockaddr*>(&native), length);
  // On a non-blocking socket, false with EINPROGRESS means that the connection is still being
  // made, not that it failed.
  if (result == 0) return true;
  *error = errno == EINTR ? EINPROGRESS : errno;
  return false;
}

bool ListenSocket(int descriptor, int backlog, int* error) {
  return Retried(error, [&] { return listen(descriptor, backlog); }) == 0;
}

bool ShutdownSocket(int descriptor, int how, int* error) {
  // 0 closes the receiving side, 1 the sending side, and other values both.
  const int native = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return Retried(error, [&] { return shutdown(descriptor, native); }) == 0;
}

// Returns the byte count, or a negative value with error set. Without from, the kernel gets null
// for both address and length and reports no sender.
int64_t ReceiveFrom(int descriptor, std::span<uint8_t> buffer, uint32_t flags, SocketAddress* from, int* error) {
  sockaddr_storage native{};
  socklen_t length = sizeof native;
  const ssize_t received = Retried(error, [&] {
    return recvfrom(descriptor, buffer.data(), buffer.size(), NativeFlags(flags),
                    from != nullptr ? reinterpret_cast<sockaddr*>(&native) : nullptr, from != nullptr ? &length : nullptr);
  });
  if (received >= 0 && from != nullptr) *from = FromNative(native);
  return received;
}

int64_t SendTo(int descriptor, std::span<const uint8_t> data, uint32_t flags, const SocketAddress* to, int* error) {
  sockaddr_storage native;
  const socklen_t length = to != nullptr ? ToNative(*to, &native) : 0;
  return Retried(error, [&] {
    // MSG_NOSIGNAL makes a send to a closed stream fail with EPIPE; otherwise SIGPIPE would end
    // the process by default. A stream may accept fewer bytes than given, so the caller has to
    // check the returned count.
    return sendto(descriptor, data.data(), data.size(), NativeFlags(flags) | MSG_NOSIGNAL,
                  to != nullptr ? reinterpret_cast<const sockaddr*>(&native) : nullptr, length);
  });
}

namespace {
// getsockname and getpeername have the same signature, so the function is a template argument and
// the two wrappers below share this body.
template <auto Query>
bool NameOf(int descriptor, SocketAddress* address, int* error) {
  sockaddr_storage native{};
  socklen_t length = sizeof native;
  if (Query(descriptor, reinterpret_cast<sockaddr*>(&native), &length) != 0) {
    *error = errno;
    return false;
  }
  *address = FromNative(native);
  return true;
}
}  // namespace

bool LocalAddress(int descriptor, SocketAddress* address, int* error) {
  return NameOf<&getsockname>(descriptor, address, error);
}

bool PeerAddress(int descriptor, SocketAddress* address, int* error) {
  return NameOf<&getpeername>(descriptor, address, error);
}

bool GetSocketOption(int descriptor, SocketOption option, SocketOptionValue* value, int* error) {
  const NativeOption& native = NativeOf(option);
  int result;
  if (option == SocketOption::Linger) {
    linger held{};
    socklen_t length = sizeof held;
    result = getsockopt(descriptor, native.level, native.name, &held, &length);
    *value = {held.l_onoff, held.l_linger};
  } else if (IsTimeout(option)) {
    // The kernel keeps timeouts as seconds and microseconds, while callers see milliseconds: 2 s
    // and 500000 us become 2500. Fractions of a millisecond are cut off.
    timeval held{};
    socklen_t length = sizeof held;
    result = getsockopt(descriptor, native.level, native.name, &held, &length);
    *value = {static_cast<int32_t>(held.tv_sec * 1000 + held.tv_usec / 1000), 0};
  } else {
    int held = 0;
    socklen_t length = sizeof held;
    result = getsockopt(descriptor, native.level, native.name, &held, &length);
    // Gives callers fixed numbers, 1 for stream and 2 for datagram, whatever the platform's
    // constants are; other types pass through unchanged.
    if (option == SocketOption::Type) held = held == SOCK_DGRAM ? 2 : held == SOCK_STREAM ? 1 : held;
    *value = {held, 0};
  }
  if (result != 0) *error = errno;
  return result == 0;
}

bool SetSocketOption(int descriptor, SocketOption option, const SocketOptionValue& value, int* error) {
  const NativeOption& native = NativeOf(option);
  int result;
  if (option == SocketOption::Linger) {
    const linger held{value.value, value.lingerSeconds};
    result = setsockopt(descriptor, native.level, native.name, &held, sizeof held);
  } else if (IsTimeout(option)) {
    // Splits milliseconds into the two fields: 1500 becomes 1 s and 500000 us. Zero gives a zero
    // timeval, which means no timeout.
    const timeval held{value.value / 1000, (value.value % 1000) * 1000};
    result = setsockopt(descriptor, native.level, native.name, &held, sizeof held);
  } else {
    const int held = value.value;
    result = setsockopt(descriptor, native.level, native.name, &held, sizeof held);
  }
  if (result != 0) *error = errno;
  return result == 0;
}

// Translates the entries to pollfd, waits, and translates the results back by index, so both
// arrays keep the same order. Returns the number of ready entries, 0 on timeout, or a negative
// value with error set.
int PollSockets(std::span<PollEntry> entries, int timeoutMs, int* error) {
  std::vector<pollfd> native(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    native[i].fd = entries[i].descriptor;
    for (const PollBit& bit : kPollBits) {
      // The vector zeroes its elements, so events starts empty. The kernel ignores error, hang-up
      // and invalid bits here and reports those conditions even when they were not requested.
      if ((entries[i].requested & bit.neutral) != 0) native[i].events |= bit.native;
    }
  }
  const int ready = Retried(error, [&] { return poll(native.data(), native.size(), timeoutMs); });
  for (size_t i = 0; i < entries.size(); ++i) {
    // Cleared on every outcome, so after a timeout or failure no entry still shows bits from an
    // earlier poll.
    entries[i].returned = 0;
    for (const PollBit& bit : kPollBits) {
      if (ready > 0 && (native[i].revents & bit.native) != 0) entries[i].returned |= bit.neutral;
    }
  }
  return ready;
}
}  // namespace platform
