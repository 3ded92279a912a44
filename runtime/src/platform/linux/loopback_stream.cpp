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
LoopbackStream::~LoopbackStream() { Close(); }

LoopbackStream::LoopbackStream(LoopbackStream&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

LoopbackStream& LoopbackStream::operator=(LoopbackStream&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

void LoopbackStream::Close() {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
}

bool LoopbackStream::Connect(uint16_t port, int* error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result;
  do {
    result = connect(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) *error = errno;
  return result == 0;
}

bool LoopbackStream::SendAll(const void* data, size_t byteCount, int* error) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (byteCount > 0) {
    const ssize_t sent = send(descriptor_, bytes, byteCount, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes += sent;
      byteCount -= static_cast<size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      *error = sent == 0 ? 0 : errno;
      return false;
    }
  }
  return true;
}

bool LoopbackStream::ReceiveExact(void* data, size_t byteCount, int* error) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (byteCount > 0) {
    const ssize_t got = recv(descriptor_, bytes, byteCount, 0);
    if (got > 0) {
      bytes += got;
      byteCount -= static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      *error = got == 0 ? 0 : errno;
      return false;
    }
  }
  return true;
}

LoopbackStream OpenLoopbackStream(std::chrono::milliseconds timeout, int* error) {
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    *error = errno;
    return LoopbackStream();
  }
  timeval wait{};
  wait.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  wait.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  const int on = 1;
  setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return LoopbackStream(descriptor);
}
}  // namespace platform
