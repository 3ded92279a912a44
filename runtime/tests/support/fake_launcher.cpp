// The fake launcher's listener and frames over POSIX sockets.
#include "support/fake_launcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace test_support {
// Plays the server side of a length-prefixed protocol over loopback TCP. The constructor is
// already listening when it returns, so a client may connect before Serve starts the thread that
// accepts it and runs the script. Peer methods throw on failure; the thread turns that into text,
// which Join hands over once the thread has ended.
Frame LengthHeader(uint32_t byteCount) {
  // Most significant byte first: 258 bytes give 0, 0, 1, 2.
  return {uint8_t(byteCount >> 24), uint8_t(byteCount >> 16), uint8_t(byteCount >> 8), uint8_t(byteCount)};
}

Frame Text(const std::string& text) { return Frame(text.begin(), text.end()); }

Frame LauncherPeer::ReadFrame() {
  uint8_t header[4];
  int error = 0;
  if (!stream_.ReceiveExact(header, 4, &error)) throw std::runtime_error("client closed before a frame");
  const uint32_t length =
      (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
  // Checked before the buffer is allocated, so a garbled header cannot ask for gigabytes; exactly
  // 1,000,000 still passes.
  if (length > 1'000'000) throw std::runtime_error("client sent an oversized frame");
  Frame payload(length);
  if (!stream_.ReceiveExact(payload.data(), length, &error)) throw std::runtime_error("client closed inside a frame");
  return payload;
}

void LauncherPeer::WriteFrame(const Frame& payload) {
  Frame bytes = LengthHeader(static_cast<uint32_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  WriteRaw(bytes);
}

// Adds no header, so a script can also send broken or partial frames.
void LauncherPeer::WriteRaw(const Frame& bytes) {
  int error = 0;
  if (!stream_.SendAll(bytes.data(), bytes.size(), &error)) throw std::runtime_error("client gone while writing");
}

bool LauncherPeer::WaitForClose() {
  uint8_t byte;
  int error = 0;
  // Discards whatever the client still sends; the error code then tells an orderly close, 0, from
  // a time-out.
  while (stream_.ReceiveExact(&byte, 1, &error)) {
  }
  return error == 0;
}

FakeLauncher::FakeLauncher(std::chrono::milliseconds peerTimeout) : peerTimeout_(peerTimeout) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The address asks for port 0, so the system picks a free one and getsockname reads it back.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("fake launcher cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
}

FakeLauncher::~FakeLauncher() {
  // The thread uses the listener, so it must end before the descriptor is closed.
  Join();
  if (listener_ >= 0) close(listener_);
}

// Call Join before serving again: assigning over a joinable std::thread terminates the program.
void FakeLauncher::Serve(std::function<void(LauncherPeer&)> script) {
  thread_ = std::thread([this, script = std::move(script)] {
    try {
      pollfd entry{listener_, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(peerTimeout_.count())) != 1) throw std::runtime_error("no client connected");
      const int descriptor = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (descriptor < 0) throw std::runtime_error("accept failed");
      timeval wait{};
      // Split because tv_usec must stay below a million: 1500 ms becomes 1 s and 500000 us. The
      // limit applies to each socket call, not the whole script.
      wait.tv_sec = peerTimeout_.count() / 1000;
      wait.tv_usec = (peerTimeout_.count() % 1000) * 1000;
      setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
      LauncherPeer peer{platform::LoopbackStream(descriptor)};
      script(peer);
    } catch (const std::exception& error) {
      failure_ = error.what();
    }
  });
}

std::string FakeLauncher::Join() {
  if (thread_.joinable()) thread_.join();
  return failure_;
}
}  // namespace test_support
