// The table of IOS devices.
#include "hle/ios/ios_device_table.h"

#include <utility>

#include "hle/ios/ios_guest_io.h"
#include "hle/nand/nand_log.h"

namespace {
// Keeps the installed device rows in one vector and searches it in installation order. The vector
// is a function-local static, built on first use, so rows can be installed during static
// initialisation whatever the order of the source files.
std::vector<IosDevice>& Rows() {
  static std::vector<IosDevice> rows;
  return rows;
}
}  // namespace

void InstallIosDevices(std::span<const IosDevice> rows) { Rows().insert(Rows().end(), rows.begin(), rows.end()); }

std::span<const IosDevice> InstalledIosDevices() { return Rows(); }

// The pointer refers into the vector, so installing rows or swapping the table may leave it
// dangling.
const IosDevice* IosDeviceOf(int32_t fd) {
  for (const IosDevice& device : Rows()) {
    if (device.ownsFd(fd)) return &device;
  }
  return nullptr;
}

bool MatchesPath(const IosDevice& device, std::string_view path) {
  switch (device.match) {
    case IosPathMatch::Exact:
      return path == device.path;
    case IosPathMatch::Prefix:
      return path.starts_with(device.path);
    case IosPathMatch::Outside:
      return !path.starts_with(device.path);
  }
  return false;
}

// The old table is moved out and put back by the destructor, so nested scopes must end in reverse
// order.
ScopedIosDevices::ScopedIosDevices(std::span<const IosDevice> rows)
    : previous_(std::exchange(Rows(), std::vector<IosDevice>(rows.begin(), rows.end()))) {}
ScopedIosDevices::~ScopedIosDevices() { Rows() = std::move(previous_); }

int32_t RefuseScalarIoctl(const char* device, uint32_t command) {
  LogNandWarning("IOS_Ioctl", "%s does not support scalar ioctl cmd=%u", device, command);
  return kIosInvalid;
}
