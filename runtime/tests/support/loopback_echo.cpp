// Loopback echo servers and the listener over POSIX sockets.
#include "support/loopback_echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace test_support {
namespace {
constexpr int kPollSliceMs = 50;

int BoundLoopbackSocket(int type, uint16_t* port) {
  const int descriptor = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zeroed address asks for port 0, so the kernel picks a free one; getsockname then writes
  // that port into the same structure.
  if (descriptor < 0 || bind(descriptor, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot bind a loopback socket");
  }
  *port = ntohs(address.sin_port);
  return descriptor;
}

// Waits in short slices until descriptor is readable or stop is set; true when readable.
bool Readable(int descriptor, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd entry{descriptor, POLLIN, 0};
    // A hang-up or socket error also counts as readable, so the caller's receive call is what
    // tells data from an end. Zero or a failed poll goes round again.
    if (poll(&entry, 1, kPollSliceMs) > 0) return true;
  }
  return false;
}
}  // namespace

LoopbackEcho::LoopbackEcho(Kind kind) {
  socket_ = BoundLoopbackSocket(kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM, &port_);
  // Listening starts before the thread does, so a client can connect as soon as the constructor
  // returns, even if accept4 has not been reached.
  if (kind == Kind::Stream && listen(socket_, 1) != 0) throw std::runtime_error("cannot listen on loopback");
  thread_ = std::thread([this, kind] { Run(kind); });
}

LoopbackEcho::~LoopbackEcho() {
  // The order matters: the flag ends the loop within about one slice, the join waits for that, and
  // only then is the descriptor closed, so the thread never uses a closed one.
  stop_ = true;
  thread_.join();
  close(socket_);
}

void LoopbackEcho::Run(Kind kind) {
  char buffer[2048];
  if (kind == Kind::Datagram) {
    while (Readable(socket_, stop_)) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t got = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
      // An empty datagram (got is 0) is echoed too; only a failed receive is passed over.
      if (got >= 0) sendto(socket_, buffer, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
    return;
  }
  if (!Readable(socket_, stop_)) return;
  const int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
  while (client >= 0 && Readable(client, stop_)) {
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    // Zero means the client closed. MSG_NOSIGNAL turns a write to a closed peer into an error
    // instead of a SIGPIPE that would end the test process.
    if (got <= 0 || send(client, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got) break;
  }
  if (client >= 0) close(client);
}

LoopbackListener::LoopbackListener() {
  socket_ = BoundLoopbackSocket(SOCK_STREAM, &port_);
  if (listen(socket_, 1) != 0) throw std::runtime_error("cannot listen on loopback");
}

LoopbackListener::~LoopbackListener() {
  if (client_ >= 0) close(client_);
  close(socket_);
}

bool LoopbackListener::Accept(int timeoutMs) {
  pollfd entry{socket_, POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) < 1) return false;
  client_ = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
  return client_ >= 0;
}

bool LoopbackListener::Readable(int timeoutMs) const {
  pollfd entry{client_, POLLIN, 0};
  return client_ >= 0 && poll(&entry, 1, timeoutMs) > 0;
}

std::string LoopbackListener::Read(size_t byteCount, int timeoutMs) const {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole read: with 200 ms, a piece arriving after 150 ms leaves 50 ms
  // for the rest.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string received;
  char buffer[4096];
  while (received.size() < byteCount) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !Readable(static_cast<int>(left))) break;
    const ssize_t got = recv(client_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    // The result can be longer than byteCount: asking for 10 bytes when 30 are waiting returns all
    // 30.
    received.append(buffer, static_cast<size_t>(got));
  }
  return received;
}

uint16_t RefusedLoopbackPort() {
  uint16_t port = 0;
  close(BoundLoopbackSocket(SOCK_STREAM, &port));
  return port;
}
}  // namespace test_support
