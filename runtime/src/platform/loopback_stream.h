// Blocking TCP streams to a port on 127.0.0.1 (the launcher bridge): close-on-exec, no Nagle delay, no SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/owned_descriptor.h"

namespace platform {
// A connected or connectable stream socket. Move-only; closes on destruction.
class LoopbackStream {
 public:
  LoopbackStream() = default;
  explicit LoopbackStream(int descriptor) : descriptor_(descriptor) {}

  bool IsOpen() const { return descriptor_.IsOpen(); }
  void Close() { descriptor_.Reset(); }
  // Connects to 127.0.0.1:port. False with the OS error code in `error` on failure.
  bool Connect(uint16_t port, int* error);
  // Writes every byte, continuing after partial writes. False on an error, a closed peer or the send time-out.
  bool SendAll(const void* data, size_t byteCount, int* error);
  // Reads exactly byteCount bytes. False on an error, the peer closing first or the receive time-out.
  bool ReceiveExact(void* data, size_t byteCount, int* error);

 private:
  OwnedDescriptor descriptor_;
};

// A new IPv4 stream socket whose every send and receive waits at most `timeout`, with TCP_NODELAY set (option
// failures are ignored). A closed stream with the OS error code in `error` when no socket can be made.
LoopbackStream OpenLoopbackStream(std::chrono::milliseconds timeout, int* error);
}  // namespace platform
