// Socket results and the host address probe.
#include "hle/net/socket_calls.h"

#include "hle/net/socket_errors.h"
#include "hle/net/socket_mappings.h"

namespace NetworkHle {
namespace {
// Turns host socket outcomes into guest results and keeps the socket table's last error in step.
// Connecting takes two steps: ProbeConnectSettled tells whether the attempt has ended, and
// ClassifySettledConnect tells how. Neither of them stores the last error, which is left to the
// caller. ReconnectWiiSocket uses both on a second socket and replaces the slot's own only after
// everything has succeeded.
constexpr uint32_t kFallbackAddress = 0xC0A80164;  // 192.168.1.100
}  // namespace

int32_t SocketFailure(int error, bool dataPath) {
  Sockets().lastError = TranslateSocketError(error, dataPath);
  return Sockets().lastError;
}

int32_t SocketSuccess(int64_t count) {
  Sockets().lastError = 0;
  return static_cast<int32_t>(count);
}

namespace {
int32_t RefuseUnlessAllowed(bool local) {
  // An allowed address leaves the last error as it was.
  if (!local || LocalAddressesAllowed()) return 0;
  Sockets().lastError = kAddressRefused;
  return kAddressRefused;
}
}  // namespace

int32_t RefusedDestination(const platform::SocketAddress& address) {
  return RefuseUnlessAllowed(IsLoopbackOrLinkLocal(address) || IsAnyAddress(address));
}

// Only the any-address is tested here, so binding to loopback passes.
int32_t RefusedBind(const platform::SocketAddress& address) { return RefuseUnlessAllowed(IsAnyAddress(address)); }

void RecordConnection(WiiSocket& slot, const platform::SocketAddress& address) {
  slot.remotePort = address.port;
  slot.remoteAddress = address;
  slot.connected = true;
  Sockets().lastError = 0;
}

int ProbeConnectSettled(int native, int timeoutMs, int* error) {
  platform::PollEntry entry{native, platform::kPollWriteNormal, 0};
  const int polled = platform::PollSockets({&entry, 1}, timeoutMs, error);
  if (polled < 1) return polled;
  // Error and hang-up end the wait too, since a failed connect may never become writable.
  constexpr uint16_t kSettled = platform::kPollWriteNormal | platform::kPollError | platform::kPollHangUp;
  return (entry.returned & kSettled) != 0 ? 1 : 0;
}

int32_t ClassifySettledConnect(int native) {
  platform::SocketOptionValue pending;
  int error = 0;
  if (!platform::GetSocketOption(native, platform::SocketOption::Error, &pending, &error)) {
    return TranslateSocketError(error, false);
  }
  // The option call can succeed and still deliver the connect's own error as its value.
  if (pending.value != 0) return TranslateSocketError(pending.value, false);
  platform::SocketAddress peer;
  // No pending error is not enough: a socket without a peer is not connected.
  return platform::PeerAddress(native, &peer, &error) ? 0 : TranslateSocketError(error, false);
}

int32_t ReconnectWiiSocket(uint32_t index, uint16_t port) {
  constexpr int kReconnectWaitMs = 10000;
  constexpr int32_t kTimedOut = -40;
  WiiSocket* slot = Sockets().Get(index);
  if (slot == nullptr || !slot->connected || slot->kind != platform::SocketKind::Stream) return kInvalidArgument;
  int error = 0;
  // The old socket stays open meanwhile, so a failure leaves the guest's connection in place.
  const int native = platform::OpenSocket(slot->family, slot->kind, slot->protocol, &error);
  if (native < 0) return SocketFailure(error, false);
  platform::SocketAddress address = slot->remoteAddress;
  address.port = port;
  int32_t result = 0;
  if (!platform::ConnectSocket(native, address, &error)) {
    // Done before the test below, so an invalid-argument error is waited on like a connect in
    // progress.
    error = NormalizeConnectError(error);
    if (!IsWouldBlockError(error)) {
      result = TranslateSocketError(error, false);
    } else {
      const int settled = ProbeConnectSettled(native, kReconnectWaitMs, &error);
      // Negative means the wait failed, 0 that 10 seconds passed without an outcome, and 1 that
      // the connect ended and must be classified.
      result = settled < 0 ? TranslateSocketError(error, false) : settled == 0 ? kTimedOut : ClassifySettledConnect(native);
    }
  }
  if (result == 0 && !platform::SetSocketBlocking(native, true, &error)) result = TranslateSocketError(error, false);
  if (result != 0) {
    platform::CloseSocket(native);
    Sockets().lastError = result;
    return result;
  }
  platform::CloseSocket(slot->native);
  slot->native = native;
  // Marks the slot as holding a different socket, so poll descriptors copied earlier no longer
  // match it.
  slot->generation = Sockets().TakeGeneration();
  slot->guestNonBlocking = false;
  RecordConnection(*slot, address);
  return 0;
}

uint32_t ResolveDefaultInterfaceIp() {
  int error = 0;
  const int probe = platform::OpenSocket(platform::SocketFamily::Inet4, platform::SocketKind::Datagram, 17, &error);
  if (probe < 0) return kFallbackAddress;
  platform::SocketAddress resolver{.port = 53, .bytes = {1, 1, 1, 1}};
  // Connecting a datagram socket only makes the host choose a route, and with it the local address
  // read next.
  platform::ConnectSocket(probe, resolver, &error);
  platform::SocketAddress local;
  const bool named = platform::LocalAddress(probe, &local, &error);
  platform::CloseSocket(probe);
  uint32_t address = 0;
  for (int i = 0; i < 4; ++i) address = address << 8 | local.bytes[i];
  return named && address != 0 ? address : kFallbackAddress;
}
}  // namespace NetworkHle
