// The host send under the guest's socket and SSL writes; a test puts a sender in its place that takes short
// writes or fails.
#pragma once

#include <cstdint>
#include <span>

#include "platform/host_socket.h"

namespace NetworkHle {
using SocketSender = int64_t (*)(int native, std::span<const uint8_t> data, uint32_t flags,
                                 const platform::SocketAddress* to, int* error);

// platform::SendTo unless a test replaced it.
int64_t SendOnSocket(int native, std::span<const uint8_t> data, uint32_t flags, const platform::SocketAddress* to,
                     int* error);

class ScopedSocketSender {
 public:
  explicit ScopedSocketSender(SocketSender sender);
  ~ScopedSocketSender();
  ScopedSocketSender(const ScopedSocketSender&) = delete;
  ScopedSocketSender& operator=(const ScopedSocketSender&) = delete;

 private:
  SocketSender previous_;
};
}  // namespace NetworkHle
