// Socket results and the host address probe.
#include "hle/net/socket_calls.h"

#include "hle/net/socket_errors.h"
#include "hle/net/socket_mappings.h"

namespace NetworkHle {
namespace {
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
  if (!local || LocalAddressesAllowed()) return 0;
  Sockets().lastError = kAddressRefused;
  return kAddressRefused;
}
}  // namespace

int32_t RefusedDestination(const platform::SocketAddress& address) {
  return RefuseUnlessAllowed(IsLoopbackOrLinkLocal(address) || IsAnyAddress(address));
}

int32_t RefusedBind(const platform::SocketAddress& address) { return RefuseUnlessAllowed(IsAnyAddress(address)); }

uint32_t ResolveDefaultInterfaceIp() {
  int error = 0;
  const int probe = platform::OpenSocket(platform::SocketFamily::Inet4, platform::SocketKind::Datagram, 17, &error);
  if (probe < 0) return kFallbackAddress;
  platform::SocketAddress resolver{.port = 53, .bytes = {1, 1, 1, 1}};
  platform::ConnectSocket(probe, resolver, &error);
  platform::SocketAddress local;
  const bool named = platform::LocalAddress(probe, &local, &error);
  platform::CloseSocket(probe);
  uint32_t address = 0;
  for (int i = 0; i < 4; ++i) address = address << 8 | local.bytes[i];
  return named && address != 0 ? address : kFallbackAddress;
}
}  // namespace NetworkHle
