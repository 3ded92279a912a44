// The IOS network devices as the IOS layer reaches them: the descriptor table and the routing of calls to the
// KD, NCD, ip/top and SSL handlers and the start of deferred requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_park.h"
#include "hle/nand/ios_descriptor_ranges.h"

namespace NetworkHle {
inline constexpr uint32_t kAddressLookupCommand = 24;
// The answer of a failed name look-up.
inline constexpr int32_t kLookupFailed = -305;

enum class DeviceKind { KdRequest, KdTime, NcdManage, IpTop, Ssl };

// The open network descriptors, numbered in the network family's ranges from 2000 up; every member but
// Numbers takes the table's mutex.
class NetworkDeviceTable {
 public:
  // A new descriptor for a known device name; 0 for any other (ip/top and ssl only with networking on, the
  // first refusal printing one message); -114 once every network number of the run is used (printed once).
  int32_t Open(std::string_view path, bool networkEnabled);
  bool IsFd(int32_t fd);
  std::optional<DeviceKind> KindOf(int32_t fd);
  // False when fd is not open.
  bool Close(int32_t fd);
  // The numbering, for tests that start it near a range's end; guest thread only.
  IosDescriptorCounter& Numbers() { return numbers_; }

 private:
  std::mutex mutex_;
  std::map<int32_t, DeviceKind> devices_;
  IosDescriptorCounter numbers_{kNetworkDescriptors};
  std::atomic<bool> disabledReported_{false};
};

NetworkDeviceTable& Devices();
}  // namespace NetworkHle

// The IOS device table's row of the network devices: every other path under "/dev/net/", deferred requests included.
std::span<const IosDevice> NetworkIosDevices();
// The row of "/dev/net/ssl", which must come before the network row to own its descriptors.
std::span<const IosDevice> SslIosDevices();

// −101 for a null path; 0 for a name that is not a network device.
int32_t Network_HLE_OpenDevice(const char* path, uint32_t mode);
bool Network_HLE_IsFd(int32_t fd);
int32_t Network_HLE_Close(int32_t fd);
int32_t Network_HLE_Ioctl(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                          uint32_t outLength);
// −28 for more than 32 vectors or a table outside guest memory.
int32_t Network_HLE_Ioctlv(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors);
NetworkSyncStart Network_HLE_StartIoctlSync(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                                            uint32_t outLength, uint32_t waitQueue);
// Name look-ups on ip/top defer (gethostbyname and inet_aton of a name by ioctl, getaddrinfo by ioctlv); with
// wait queue 0 they are answered at once with their failure result.
NetworkSyncStart Network_HLE_StartIoctlvSync(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut,
                                             uint32_t vectors, uint32_t waitQueue);
// The asynchronous twins: a deferred request queues the callback with its result when it completes.
NetworkSyncStart Network_HLE_StartIoctlAsync(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength,
                                             uint32_t out, uint32_t outLength, uint32_t callback, uint32_t argument);
NetworkSyncStart Network_HLE_StartIoctlvAsync(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut,
                                              uint32_t vectors, uint32_t callback, uint32_t argument);
// True and the stored result, which is removed; false for token 0, a null pointer or no result.
bool Network_HLE_TakeSyncResult(uint64_t token, int32_t* result);
// Whether a deferred request under the token is still at work (its result not delivered yet).
bool Network_HLE_IsSyncPending(uint64_t token);
