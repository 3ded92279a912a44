// The network device table and the start of its deferred requests.
#include "hle/net/network_devices.h"

#include <array>
#include <ctime>
#include <string>

#include "config/runtime_config_file.h"
#include "cpu/cpu_context.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/nand/nand_result_codes.h"
#include "hle/net/ip_top_ioctl.h"
#include "hle/net/kd_devices.h"
#include "hle/net/net_log.h"
#include "hle/net/network_completions.h"
#include "hle/net/ssl_device.h"

namespace NetworkHle {
namespace {
// Connects IOS calls on network paths and descriptors to the handlers of each device. An open
// matches the path against a fixed table and stores the device kind under a new descriptor; each
// later ioctl or ioctlv finds the kind again by that descriptor and switches on it, answering
// kIosInvalid when it is not open. The table's mutex guards only the look-up, so handlers run
// without it. At the end, two rows offer these functions to the IOS device table, and the network
// row adds the deferred starts and the completion pump.
constexpr int32_t kBadVectors = -28;

struct DeviceName {
  std::string_view path;
  DeviceKind kind;
  bool needsNetwork;
};
// Paths must match in full. The KD and NCD devices open even with networking off, as their last
// field is false.
constexpr std::array kDeviceNames = {
    DeviceName{"/dev/net/kd/request", DeviceKind::KdRequest, false},
    DeviceName{"/dev/net/kd/time", DeviceKind::KdTime, false},
    DeviceName{"/dev/net/ncd/manage", DeviceKind::NcdManage, false},
    DeviceName{"/dev/net/ip/top", DeviceKind::IpTop, true},
    DeviceName{"/dev/net/ssl", DeviceKind::Ssl, true},
};

}  // namespace

int32_t NetworkDeviceTable::Open(std::string_view path, bool networkEnabled) {
  for (const DeviceName& name : kDeviceNames) {
    if (name.path != path) continue;
    // Decided before a number is taken, so a refused open uses up no descriptor; its 0 is the same
    // answer an unknown name gets.
    if (name.needsNetwork && !networkEnabled) {
      // The exchange sets the flag and reads its old value in one step, so just one of several
      // threads opening at once prints the message.
      if (!disabledReported_.exchange(true)) {
        NetFail("networking is disabled in Config.toml; online play is unavailable");
      }
      return 0;
    }
    // Held over both taking the number and storing its kind, so no other thread sees one without
    // the other.
    std::lock_guard lock(mutex_);
    const std::optional<int32_t> fd = numbers_.Take();
    if (!fd) {
      if (numbers_.FirstRefusal()) {
        NetFail("open %s FAILED: every network descriptor number of this run has been used",
                std::string(name.path).c_str());
      }
      return kIosHostFailure;
    }
    devices_.emplace(*fd, name.kind);
    return *fd;
  }
  return 0;
}

bool NetworkDeviceTable::IsFd(int32_t fd) {
  std::lock_guard lock(mutex_);
  return devices_.contains(fd);
}

// The kind is returned by value, so it stays usable after the lock is released, even if another
// thread closes the descriptor.
std::optional<DeviceKind> NetworkDeviceTable::KindOf(int32_t fd) {
  std::lock_guard lock(mutex_);
  const auto found = devices_.find(fd);
  if (found == devices_.end()) return std::nullopt;
  return found->second;
}

// Removes the map entry only; the number is not handed back to numbers_. A second close of the
// same descriptor finds nothing and returns false.
bool NetworkDeviceTable::Close(int32_t fd) {
  std::lock_guard lock(mutex_);
  return devices_.erase(fd) != 0;
}

NetworkDeviceTable& Devices() {
  static NetworkDeviceTable table;
  return table;
}
}  // namespace NetworkHle

using NetworkHle::Devices;

int32_t Network_HLE_OpenDevice(const char* path, uint32_t) {
  // Tested first because Open takes a string_view, which cannot be built from a null pointer.
  if (path == nullptr) return kIosInvalid;
  // Networking counts as enabled when the configuration gives no value.
  return Devices().Open(path, RuntimeConfigFile::Get().network_enabled.value_or(true));
}

bool Network_HLE_IsFd(int32_t fd) { return Devices().IsFd(fd); }

int32_t Network_HLE_Close(int32_t fd) { return Devices().Close(fd) ? 0 : kIosInvalid; }

int32_t Network_HLE_Ioctl(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                          uint32_t outLength) {
  using NetworkHle::DeviceKind;
  const std::optional<DeviceKind> kind = Devices().KindOf(fd);
  if (!kind) return kIosInvalid;
  switch (*kind) {
    case DeviceKind::KdRequest:
      return NetworkHle::HandleKdIoctl(NetworkHle::Kd(), command, out, outLength);
    case DeviceKind::KdTime:
      return NetworkHle::HandleKdTimeIoctl(NetworkHle::Kd(), command, in, inLength, out, outLength, std::time(nullptr));
    case DeviceKind::IpTop:
      return NetworkHle::HandleIpTopIoctl(command, in, inLength, out, outLength);
    // These two devices do their work through ioctlv; a plain ioctl on them changes nothing and
    // answers 0.
    case DeviceKind::NcdManage:
    case DeviceKind::Ssl:
      return 0;
  }
  return 0;
}

int32_t Network_HLE_Ioctlv(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  using NetworkHle::DeviceKind;
  using RuntimeHle::IoVector;
  const std::optional<DeviceKind> kind = Devices().KindOf(fd);
  if (!kind) return kIosInvalid;
  // With no vectors the table is not read at all, so the vectors address does not matter then.
  const auto table =
      numIn == 0 && numOut == 0 ? std::vector<IoVector>{} : ReadIosVectorTable(vectors, numIn, numOut);
  if (!table) return NetworkHle::kBadVectors;
  // The table lists inputs first, then outputs: with numIn 2 and numOut 1, in covers entries 0 and
  // 1, and out covers entry 2.
  const std::span<const IoVector> in = std::span<const IoVector>(*table).first(numIn);
  const std::span<const IoVector> out = std::span<const IoVector>(*table).subspan(numIn);
  // Gives the handlers that take a single buffer address 0 and length 0 when a vector is absent,
  // instead of indexing an empty span. It must outlive the two references below.
  const IoVector none{0, 0};
  const IoVector& firstIn = in.empty() ? none : in[0];
  const IoVector& firstOut = out.empty() ? none : out[0];
  switch (*kind) {
    case DeviceKind::KdRequest:
      return NetworkHle::HandleKdIoctl(NetworkHle::Kd(), command, firstOut.address, firstOut.length);
    case DeviceKind::KdTime:
      return NetworkHle::HandleKdTimeIoctl(NetworkHle::Kd(), command, firstIn.address, firstIn.length, firstOut.address,
                                           firstOut.length, std::time(nullptr));
    // NCD gets only the output vectors; ip/top and SSL get both lists whole.
    case DeviceKind::NcdManage:
      return NetworkHle::HandleNcdIoctlv(command, out);
    case DeviceKind::IpTop:
      return NetworkHle::HandleIpTopIoctlv(command, in, out);
    case DeviceKind::Ssl:
      return NetworkHle::HandleSslIoctlv(command, in, out);
  }
  return 0;
}

namespace {
// Adapts the string the device row passes to the C-style open; the mode has no effect there.
int32_t OpenDevice(const std::string& path, uint32_t mode) { return Network_HLE_OpenDevice(path.c_str(), mode); }

// A descriptor that is not open has no kind, so the comparison is false for it.
bool IsSslFd(int32_t fd) { return Devices().KindOf(fd) == NetworkHle::DeviceKind::Ssl; }

// The settle entry is the completion pump, so the IOS layer can drive deferred requests to their
// end through this table.
constexpr IosDeferral kDeferral{.startIoctl = &Network_HLE_StartIoctlSync,
                                .startIoctlv = &Network_HLE_StartIoctlvSync,
                                .takeResult = &Network_HLE_TakeSyncResult,
                                .isPending = &Network_HLE_IsSyncPending,
                                .settle = &Network_HLE_ProcessCompletions,
                                .startIoctlAsync = &Network_HLE_StartIoctlAsync,
                                .startIoctlvAsync = &Network_HLE_StartIoctlvAsync};
}  // namespace

std::span<const IosDevice> NetworkIosDevices() {
  // Static, so the returned span stays valid after the call. Network_HLE_IsFd also accepts SSL
  // descriptors, because both rows share one descriptor table.
  static constexpr IosDevice rows[] = {{.path = "/dev/net/",
                                        .match = IosPathMatch::Prefix,
                                        .ownsFd = &Network_HLE_IsFd,
                                        .open = &OpenDevice,
                                        .close = &Network_HLE_Close,
                                        .ioctl = &Network_HLE_Ioctl,
                                        .ioctlv = &Network_HLE_Ioctlv,
                                        .refusedVectorCount = NetworkHle::kBadVectors,
                                        .deferral = &kDeferral}};
  return rows;
}

std::span<const IosDevice> SslIosDevices() {
  // Shares open, close and ioctlv with the network row but sets no ioctl and no deferral.
  static constexpr IosDevice rows[] = {{.path = "/dev/net/ssl",
                                        .match = IosPathMatch::Exact,
                                        .ownsFd = &IsSslFd,
                                        .open = &OpenDevice,
                                        .close = &Network_HLE_Close,
                                        .ioctlv = &Network_HLE_Ioctlv,
                                        .refusedVectorCount = NetworkHle::kBadVectors}};
  return rows;
}
