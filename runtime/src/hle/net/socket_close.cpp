// Closing guest sockets: what depends on a socket goes with it.
#include "hle/net/socket_calls.h"

#include "hle/net/deferred_connect.h"
#include "hle/net/socket_errors.h"
#include "hle/net/ssl_session.h"

namespace NetworkHle {
int32_t DeleteWiiSocket(uint32_t index) {
  if (Sockets().Get(index) == nullptr) return kBadSocket;
  ClearSslSessionsForSocket(static_cast<int32_t>(index));
  Sockets().Delete(index);
  AbortPendingDeferredConnects(index, kClosedWhileConnecting);
  return 0;
}

void CleanupAllWiiSockets() {
  for (uint32_t index = 0; index < kSocketSlots; ++index) {
    if (Sockets().Find(index) != nullptr) DeleteWiiSocket(index);
  }
}
}  // namespace NetworkHle
