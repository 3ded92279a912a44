// The start of deferrable requests on the network devices and the retrieval of their results.
#include <functional>
#include <new>

#include "hle/net/deferred_dns.h"
#include "hle/net/deferred_network_store.h"
#include "hle/net/network_devices.h"
#include "memory/access_violation.h"

namespace NetworkHle {
namespace {
constexpr int32_t kOutOfMemory = -49;
constexpr int32_t kBadRequest = -28;
constexpr uint32_t kGetHostByName = 17;
constexpr uint32_t kInetAton = 21;

NetworkSyncStart Finished(int32_t result) { return {kNetworkSyncFinished, result, 0}; }

bool IsIpTop(int32_t fd) { return Devices().KindOf(fd) == DeviceKind::IpTop; }

// Prepares the look-up, binds a synchronous route on waitQueue and hands the work to a worker. A fault while
// preparing answers faultResult, another failure otherResult; a failure after it the preparation's fallback.
NetworkSyncStart StartDns(const std::function<Preparation<DeferredDnsWork>()>& prepare, int32_t faultResult,
                          int32_t otherResult, uint32_t waitQueue) {
  Preparation<DeferredDnsWork> prepared;
  try {
    prepared = prepare();
  } catch (const Memory::AccessViolation&) {
    return Finished(faultResult);
  } catch (const std::bad_alloc&) {
    return Finished(kOutOfMemory);
  } catch (const std::exception&) {
    return Finished(otherResult);
  }
  if (prepared.status == kNotDeferrable) return {kNetworkSyncOrdinary, 0, 0};
  if (prepared.status == kAnsweredNow) return Finished(prepared.result);
  try {
    const std::optional<DeferredNetworkRoute> route = SyncRoute(waitQueue);
    if (!route || !InstallDeferredDns(*prepared.work, *route)) return Finished(prepared.result);
    GetDeferredNetworkStore().MarkPending(route->token);
    return {kNetworkSyncDeferred, 0, route->token};
  } catch (const std::exception&) {
    return Finished(prepared.result);
  }
}
}  // namespace
}  // namespace NetworkHle

NetworkSyncStart Network_HLE_StartIoctlSync(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                                            uint32_t outLength, uint32_t waitQueue) {
  using namespace NetworkHle;
  if ((command != kGetHostByName && command != kInetAton) || !IsIpTop(fd)) return {kNetworkSyncOrdinary, 0, 0};
  const int32_t fallback = command == kGetHostByName ? -1 : 0;
  return StartDns([&] { return PrepareDeferredScalarDns(command, in, inLength, out, outLength); }, fallback, fallback,
                  waitQueue);
}

NetworkSyncStart Network_HLE_StartIoctlvSync(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut,
                                             uint32_t vectors, uint32_t waitQueue) {
  using namespace NetworkHle;
  if (command != kAddressLookupCommand || !IsIpTop(fd)) return {kNetworkSyncOrdinary, 0, 0};
  return StartDns([&] { return PrepareDeferredGetAddrInfo(numIn, numOut, vectors); }, kBadRequest, kLookupFailed,
                  waitQueue);
}

bool Network_HLE_TakeSyncResult(uint64_t token, int32_t* result) {
  if (token == 0 || result == nullptr) return false;
  NetworkHle::NoteDeferredNetworkSchedulerThread("result retrieval");
  return NetworkHle::GetDeferredNetworkStore().TakeResult(token, result);
}

bool Network_HLE_IsSyncPending(uint64_t token) {
  return token != 0 && NetworkHle::GetDeferredNetworkStore().IsPending(token);
}
