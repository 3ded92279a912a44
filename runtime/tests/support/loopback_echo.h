// Echo servers on 127.0.0.1 at ephemeral ports for the network device tests: the stream server accepts one
// client and returns its bytes until it closes; the datagram server returns each datagram to its sender. Each
// runs on its own thread, every wait bounded; the destructor stops it. And a stream listener there for tests that
// look at what arrives, and when, on the test's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace test_support {
class LoopbackEcho {
 public:
  enum class Kind { Stream, Datagram };
  explicit LoopbackEcho(Kind kind);
  ~LoopbackEcho();
  LoopbackEcho(const LoopbackEcho&) = delete;
  LoopbackEcho& operator=(const LoopbackEcho&) = delete;

  uint16_t Port() const { return port_; }

 private:
  void Run(Kind kind);

  int socket_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t Port() const { return port_; }
  // Accepts the one client; false when none connects within the time-out.
  bool Accept(int timeoutMs);
  // Whether bytes from the client wait (or it closed) within the time-out.
  bool Readable(int timeoutMs) const;
  // Reads until byteCount bytes arrived, the client closed or the time-out passed; returns what arrived.
  std::string Read(size_t byteCount, int timeoutMs) const;

 private:
  int socket_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
};

// A loopback port that nothing listens on (bound once, then closed).
uint16_t RefusedLoopbackPort();
}  // namespace test_support
