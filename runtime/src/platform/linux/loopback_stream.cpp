// Loopback TCP streams over POSIX sockets.
#include "platform/loopback_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
bool LoopbackStream::Connect(uint16_t port, int* error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result;
  do {
    result = connect(descriptor_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) *error = errno;
  return result == 0;
}

namespace {
// Repeats `step` (the bytes moved by one call, 0 at the peer's end, negative on an error) until `byteCount` bytes
// have moved, across partial transfers and interrupted calls.
template <typename Step>
bool TransferAll(size_t byteCount, int* error, Step step) {
  size_t done = 0;
  while (done < byteCount) {
    // If 10 bytes are wanted and the first call moves 4, the next call gets done = 4 and 6 bytes
    // left.
    const ssize_t moved = step(done, byteCount - done);
    if (moved > 0) {
      done += static_cast<size_t>(moved);
    } else if (moved < 0 && errno == EINTR) {
      continue;
    } else {
      *error = moved == 0 ? 0 : errno;
      return false;
    }
  }
  return true;
}
}  // namespace

bool LoopbackStream::SendAll(const void* data, size_t byteCount, int* error) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return TransferAll(byteCount, error, [&](size_t done, size_t left) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; without it SIGPIPE could end the
    // process.
    return send(descriptor_.Get(), bytes + done, left, MSG_NOSIGNAL);
  });
}

bool LoopbackStream::ReceiveExact(void* data, size_t byteCount, int* error) {
  auto* bytes = static_cast<uint8_t*>(data);
  return TransferAll(byteCount, error, [&](size_t done, size_t left) {
    return recv(descriptor_.Get(), bytes + done, left, 0);
  });
}

LoopbackStream OpenLoopbackStream(std::chrono::milliseconds timeout, int* error) {
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    *error = errno;
    return LoopbackStream();
  }
  timeval wait{};
  wait.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // The remainder is in milliseconds and the field in microseconds: 1500 ms becomes 1 s and 500000
  // us.
  wait.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  // The limit applies to one blocking call, not to a whole transfer, and zero means no limit.
  setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  const int on = 1;
  // Sends small writes at once instead of holding them back to be merged.
  setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return LoopbackStream(descriptor);
}
}  // namespace platform
