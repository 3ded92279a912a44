// The start of deferrable requests on the network devices and the retrieval of their results.
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "hle/net/deferred_connect.h"
#include "hle/net/deferred_dns.h"
#include "hle/net/deferred_network_store.h"
#include "hle/net/deferred_poll.h"
#include "hle/net/network_devices.h"
#include "memory/access_violation.h"

namespace NetworkHle {
namespace {
// Decides for each device request whether it takes the ordinary path, is finished at once or is
// deferred. The four start functions pack either a wait queue or a callback into a RouteRequest
// and go through StartScalar or StartVector, which pick the prepare and install steps for the
// shared Start template. A deferred synchronous start returns a token, with which the caller later
// asks whether the request is pending and takes its result.
constexpr int32_t kOutOfMemory = -49;

NetworkSyncStart Finished(int32_t result) { return {kNetworkSyncFinished, result, 0}; }

bool IsIpTop(int32_t fd) { return Devices().KindOf(fd) == DeviceKind::IpTop; }

// A synchronous route on the wait queue, or the asynchronous route of the callback.
struct RouteRequest {
  // Read only when there is no callback; the asynchronous starts leave it 0.
  uint32_t waitQueue = 0;
  std::optional<std::pair<uint32_t, uint32_t>> callback;
};

std::optional<DeferredNetworkRoute> Bind(const RouteRequest& request) {
  if (!request.callback) return SyncRoute(request.waitQueue);
  NoteDeferredNetworkSchedulerThread("submission");
  // An asynchronous route has token 0, as its result goes to the callback and is not fetched by
  // token.
  return DeferredNetworkRoute{kRouteAsync, 0, 0, 0, request.callback->first, request.callback->second};
}

// The answer of a request whose preparation threw, by ip/top ioctl; none for a request that never defers.
std::optional<int32_t> ScalarDeferredFailureResult(uint32_t command) {
  // The list also acts as the filter: a command missing here takes the ordinary path. The values
  // follow each call's own way of failing, so inet_aton answers 0, where 1 means success.
  switch (command) {
    case kConnectCommand:
    case kPollCommand:
      return kBadRequest;
    case kGetHostByNameCommand:
      return -1;
    case kInetAtonCommand:
      return 0;
    default:
      return std::nullopt;
  }
}

// Prepares the work, binds its route and installs it. A fault while preparing answers faultResult, another
// failure otherResult; a failure after it the preparation's fallback.
template <typename Work>
NetworkSyncStart Start(const std::function<Preparation<Work>()>& prepare,
                       bool (*install)(Work&, const DeferredNetworkRoute&), int32_t faultResult, int32_t otherResult,
                       const RouteRequest& routeRequest) {
  Preparation<Work> prepared;
  try {
    prepared = prepare();
  } catch (const Memory::AccessViolation&) {
    return Finished(faultResult);
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, the base class of bad_alloc, or
    // running out of memory would give otherResult.
    return Finished(kOutOfMemory);
  } catch (const std::exception&) {
    return Finished(otherResult);
  }
  if (prepared.status == kNotDeferrable) return {kNetworkSyncOrdinary, 0, 0};
  if (prepared.status == kAnsweredNow) return Finished(prepared.result);
  // From here on a standard exception, bad_alloc included, answers with the result chosen by the
  // preparation, since the request itself was already accepted.
  try {
    const std::optional<DeferredNetworkRoute> route = Bind(routeRequest);
    // Without a route the install step is not run. Installing may move the work away, so only
    // prepared.result may be used after it.
    if (!route || !install(*prepared.work, *route)) return Finished(prepared.result);
    // Only synchronous requests have a token to mark. A worker may have queued its completion
    // already; queueing leaves the marks alone, so this one lasts until the completion is taken or
    // the mark is cleared.
    if (route->kind == kRouteSync) GetDeferredNetworkStore().MarkPending(route->token);
    return {kNetworkSyncDeferred, 0, route->token};
  } catch (const std::exception&) {
    return Finished(prepared.result);
  }
}

NetworkSyncStart StartScalar(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                             uint32_t outLength, const RouteRequest& route) {
  const std::optional<int32_t> fallback = ScalarDeferredFailureResult(command);
  // This test must come before the switch: the calls below dereference fallback, and the default
  // branch relies on unlisted commands being gone.
  if (!fallback || !IsIpTop(fd)) return {kNetworkSyncOrdinary, 0, 0};
  switch (command) {
    case kConnectCommand:
      return Start<DeferredConnectWork>([&] { return PrepareDeferredConnect(command, in, inLength); },
                                        &InstallDeferredConnect, *fallback, *fallback, route);
    case kPollCommand:
      return Start<DeferredPollWork>([&] { return PrepareDeferredPoll(command, in, inLength, out, outLength); },
                                     &InstallDeferredPoll, *fallback, *fallback, route);
    // Only the two name commands, 17 and 21, are left here.
    default:
      return Start<DeferredDnsWork>([&] { return PrepareDeferredScalarDns(command, in, inLength, out, outLength); },
                                    &InstallDeferredDns, *fallback, *fallback, route);
  }
}

NetworkSyncStart StartVector(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors,
                             const RouteRequest& route) {
  // Of the vector requests only the address look-up defers. Unlike the scalar ones it tells a
  // guest memory fault, kBadRequest, from another failure while preparing, kLookupFailed.
  if (command != kAddressLookupCommand || !IsIpTop(fd)) return {kNetworkSyncOrdinary, 0, 0};
  return Start<DeferredDnsWork>([&] { return PrepareDeferredGetAddrInfo(numIn, numOut, vectors); }, &InstallDeferredDns,
                                kBadRequest, kLookupFailed, route);
}
}  // namespace
}  // namespace NetworkHle

NetworkSyncStart Network_HLE_StartIoctlSync(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                                            uint32_t outLength, uint32_t waitQueue) {
  return NetworkHle::StartScalar(fd, command, in, inLength, out, outLength, {waitQueue, std::nullopt});
}

NetworkSyncStart Network_HLE_StartIoctlvSync(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut,
                                             uint32_t vectors, uint32_t waitQueue) {
  return NetworkHle::StartVector(fd, command, numIn, numOut, vectors, {waitQueue, std::nullopt});
}

NetworkSyncStart Network_HLE_StartIoctlAsync(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength,
                                             uint32_t out, uint32_t outLength, uint32_t callback, uint32_t argument) {
  // The callback being present, even with address 0, is what selects the asynchronous route.
  return NetworkHle::StartScalar(fd, command, in, inLength, out, outLength, {0, std::pair{callback, argument}});
}

NetworkSyncStart Network_HLE_StartIoctlvAsync(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut,
                                              uint32_t vectors, uint32_t callback, uint32_t argument) {
  return NetworkHle::StartVector(fd, command, numIn, numOut, vectors, {0, std::pair{callback, argument}});
}

bool Network_HLE_TakeSyncResult(uint64_t token, int32_t* result) {
  // DrawToken gives no 0, and asynchronous starts return it, so there is no result to look for.
  if (token == 0 || result == nullptr) return false;
  NetworkHle::NoteDeferredNetworkSchedulerThread("result retrieval");
  return NetworkHle::GetDeferredNetworkStore().TakeResult(token, result);
}

bool Network_HLE_IsSyncPending(uint64_t token) {
  // False does not mean that a result is stored: the mark is dropped when the completion is taken,
  // and the result is stored in a separate step.
  return token != 0 && NetworkHle::GetDeferredNetworkStore().IsPending(token);
}
