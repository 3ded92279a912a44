// Deferred connects: prepared from the guest's request, started on the host, probed by the pump.
#include "hle/net/deferred_connect.h"

#include <cstdio>
#include <limits>

#include "hle/net/deferred_network_clock.h"
#include "hle/net/deferred_network_store.h"
#include "hle/net/net_log.h"
#include "hle/net/socket_calls.h"
#include "hle/net/socket_errors.h"
#include "hle/net/socket_mappings.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace NetworkHle {
namespace {
// The socket index is at offset 0 and the address starts at offset 8.
constexpr uint32_t kConnectRequestBytes = 16;
constexpr int64_t kConnectWaitNs = 10'000'000'000;
constexpr int32_t kAlreadyConnected = -30;

// Saturates instead of overflowing: a clock within wait of the maximum gives the maximum itself.
// The wait must not be negative.
int64_t DeadlineAfter(int64_t now, int64_t wait) {
  return now > std::numeric_limits<int64_t>::max() - wait ? std::numeric_limits<int64_t>::max() : now + wait;
}

// A slot index can come to mean another socket while a connect waits, so the native handle and
// generation taken at preparation must still match.
bool IdentityIsCurrent(const DeferredConnectWork& work) {
  return Sockets().IdentityIsCurrent(work.socket, work.native, work.generation);
}
}  // namespace

Preparation<DeferredConnectWork> PrepareDeferredConnect(uint32_t command, uint32_t input, uint32_t inputLength) {
  if (command != kConnectCommand) return {};
  if (input == 0 || inputLength < kConnectRequestBytes || !Memory::Contains(input, kConnectRequestBytes)) {
    return {kAnsweredNow, kInvalidArgument, std::nullopt};
  }
  const uint32_t index = Memory::Read32(input);
  const WiiSocket* slot = Sockets().Get(index);
  if (slot == nullptr) return {kAnsweredNow, kBadSocket, std::nullopt};
  // An empty preparation: a non-blocking socket is not deferred here.
  if (slot->guestNonBlocking) return {};
  const platform::SocketAddress address = ReadWiiSockAddr(input + 8);
  // A refused destination is answered before any host connect starts.
  if (const int32_t refused = RefusedDestination(address); refused != 0) return {kAnsweredNow, refused, std::nullopt};
  DeferredConnectWork work{.route = {},
                           .deadline = DeadlineAfter(DeferredNetworkNow(), kConnectWaitNs),
                           .socket = index,
                           .native = slot->native,
                           .generation = slot->generation,
                           .address = address,
                           .settledResult = std::nullopt};
  return {kPrepared, kInvalidArgument, std::move(work)};
}

bool InstallDeferredConnect(DeferredConnectWork& work, const DeferredNetworkRoute& route) {
  work.route = route;
  int error = 0;
  // An outcome known at once is only stored, so the pump delivers quick and slow connects by the
  // same path. A would-block error stores nothing and leaves the work waiting; "already connected"
  // counts as success.
  if (!IdentityIsCurrent(work)) {
    work.settledResult = kBadSocket;
  } else if (platform::ConnectSocket(work.native, work.address, &error)) {
    work.settledResult = 0;
  } else if (error = NormalizeConnectError(error); !IsWouldBlockError(error)) {
    const int32_t result = TranslateSocketError(error, false);
    work.settledResult = result == kAlreadyConnected ? 0 : result;
  }
  // The work is moved into the list, so the caller must not go on using it.
  GetDeferredNetworkStore().Connects().push_back(std::move(work));
  return true;
}

// The order matters. A stored result wins even if the socket has since closed, the identity is
// checked before the native handle is used, and the deadline comes last, so a connect that settled
// late still counts. With a deadline at 15 s, a probe at 14 s returns nothing and one at 15 s
// times out.
std::optional<int32_t> ProbeDeferredConnect(const DeferredConnectWork& work, int64_t now) {
  if (work.settledResult) return work.settledResult;
  if (!IdentityIsCurrent(work)) return kBadSocket;
  int error = 0;
  // The zero wait keeps the pump from blocking. Negative means the probe itself failed, positive
  // that the connect has ended either way, zero that it is still pending.
  const int settled = ProbeConnectSettled(work.native, 0, &error);
  if (settled < 0) return TranslateSocketError(error, false);
  if (settled > 0) return ClassifySettledConnect(work.native);
  if (work.noDeadline || now < work.deadline) return std::nullopt;
  return kTimedOut;
}

int32_t ApplySettledConnect(const DeferredConnectWork& work, int32_t outcome) {
  // The socket may have gone since the success was found; this check also makes sure that the slot
  // dereferenced below exists.
  if (outcome == 0 && !IdentityIsCurrent(work)) outcome = kBadSocket;
  if (outcome == 0) {
    RecordConnection(*Sockets().Get(work.socket), work.address);
    return 0;
  }
  // Set only on failure; a success leaves the previous error in place.
  Sockets().lastError = outcome;
  char dotted[16];
  std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", work.address.bytes[0], work.address.bytes[1],
                work.address.bytes[2], work.address.bytes[3]);
  NetFail("SO_CONNECT fd=%u -> %s:%u FAILED wii=%d", work.socket, dotted, work.address.port, outcome);
  return outcome;
}

// Only marks the work; it stays in the list until a later probe returns the stored result.
void AbortPendingDeferredConnects(uint32_t socket, int32_t result) {
  for (DeferredConnectWork& work : GetDeferredNetworkStore().Connects()) {
    if (work.socket == socket && !work.settledResult) work.settledResult = result;
  }
}
}  // namespace NetworkHle
