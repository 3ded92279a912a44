// The host send of the guest's socket writes.
#include "hle/net/socket_sender.h"

namespace NetworkHle {
namespace {
// Keeps one process-wide function pointer, set to platform::SendTo on first use, through which
// SendOnSocket sends. ScopedSocketSender swaps it and restores the earlier one, so nested scopes
// must end in reverse order.
SocketSender& Sender() {
  static SocketSender sender = &platform::SendTo;
  return sender;
}
}  // namespace

int64_t SendOnSocket(int native, std::span<const uint8_t> data, uint32_t flags, const platform::SocketAddress* to,
                     int* error) {
  return Sender()(native, data, flags, to, error);
}

ScopedSocketSender::ScopedSocketSender(SocketSender sender) : previous_(Sender()) { Sender() = sender; }

ScopedSocketSender::~ScopedSocketSender() { Sender() = previous_; }
}  // namespace NetworkHle
