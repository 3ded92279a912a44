// A launcher's end of the bridge for tests and benchmarks: listens on 127.0.0.1 at an ephemeral port, accepts
// one client and runs a script against it on its own thread. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback_stream.h"

namespace test_support {
using Frame = std::vector<uint8_t>;

// The accepted connection, as the script sees it. Failures throw std::runtime_error.
class LauncherPeer {
 public:
  explicit LauncherPeer(platform::LoopbackStream stream) : stream_(std::move(stream)) {}
  Frame ReadFrame();
  void WriteFrame(const Frame& payload);
  void WriteRaw(const Frame& bytes);
  // Blocks until the client has closed the connection (or the peer's time-out passes); true when it closed.
  bool WaitForClose();

 private:
  platform::LoopbackStream stream_;
};

class FakeLauncher {
 public:
  explicit FakeLauncher(std::chrono::milliseconds peerTimeout = std::chrono::seconds(5));
  ~FakeLauncher();
  FakeLauncher(const FakeLauncher&) = delete;
  FakeLauncher& operator=(const FakeLauncher&) = delete;

  uint16_t Port() const { return port_; }
  // Accepts one client (waiting at most the peer time-out) and runs the script with it.
  void Serve(std::function<void(LauncherPeer&)> script);
  // Waits for the script; the text of what went wrong in it, empty when it ran through.
  std::string Join();

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::chrono::milliseconds peerTimeout_;
  std::thread thread_;
  std::string failure_;
};

// A frame's 4-byte big-endian length header.
Frame LengthHeader(uint32_t byteCount);
Frame Text(const std::string& text);
}  // namespace test_support
