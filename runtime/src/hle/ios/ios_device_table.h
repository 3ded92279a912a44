// The IOS devices as one ordered table: a row names a device (a path, a path prefix, or every path outside a
// prefix) and handles the calls on the descriptors it hands out. The IOS entry points route every call through
// it; start-up installs the rows, those of the areas above IOS included. Guest thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hle/ios/ios_guest_io.h"

struct IosDeferral;

enum class IosPathMatch : uint8_t {
  Exact,    // the path is the row's path
  Prefix,   // the path begins with the row's path
  Outside,  // the path does not begin with the row's path
};

// A missing handler answers for the device: close 0, read, write and seek "invalid fd=%d" with −101, ioctl and
// ioctlv 0. The handlers are called only with descriptors the row owns, an ioctlv handler only with at most 32
// vectors (io_vector.h): a request of more, their sum taken without wrapping, gets refusedVectorCount.
struct IosDevice {
  std::string_view path;
  IosPathMatch match = IosPathMatch::Exact;
  bool (*ownsFd)(int32_t fd) = nullptr;
  // A descriptor or a negative code; 0 declines the path, which then goes to the next row that matches it.
  int32_t (*open)(const std::string& path, uint32_t mode) = nullptr;
  int32_t (*close)(int32_t fd) = nullptr;
  int32_t (*read)(int32_t fd, uint32_t buffer, uint32_t length) = nullptr;
  int32_t (*write)(int32_t fd, uint32_t buffer, uint32_t length) = nullptr;
  int32_t (*seek)(int32_t fd, int32_t offset, int32_t whence) = nullptr;
  int32_t (*ioctl)(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                   uint32_t outLength) = nullptr;
  int32_t (*ioctlv)(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) = nullptr;
  int32_t refusedVectorCount = kIosInvalid;
  // Set for a device whose synchronous requests may wait for a later result (see ios_park.h).
  const IosDeferral* deferral = nullptr;
};

// Appends rows. A descriptor goes to the first row that owns it, a path to the first matching row that takes it.
void InstallIosDevices(std::span<const IosDevice> rows);
// The rows in routing order.
std::span<const IosDevice> InstalledIosDevices();
// The row that owns fd; null when none does.
const IosDevice* IosDeviceOf(int32_t fd);
bool MatchesPath(const IosDevice& device, std::string_view path);

// Replaces the whole table while it lives; for tests.
class ScopedIosDevices {
 public:
  explicit ScopedIosDevices(std::span<const IosDevice> rows);
  ~ScopedIosDevices();
  ScopedIosDevices(const ScopedIosDevices&) = delete;
  ScopedIosDevices& operator=(const ScopedIosDevices&) = delete;

 private:
  std::vector<IosDevice> previous_;
};

// A device with one fixed descriptor and no state: every open of its path answers Fd.
template <int32_t Fd>
bool IsFixedFd(int32_t fd) {
  return fd == Fd;
}
template <int32_t Fd>
int32_t OpenFixedFd(const std::string&, uint32_t) {
  return Fd;
}
template <int32_t Fd>
constexpr IosDevice FixedIosDevice(std::string_view path, decltype(IosDevice::ioctl) ioctl,
                                   decltype(IosDevice::ioctlv) ioctlv) {
  return {.path = path,
          .match = IosPathMatch::Exact,
          .ownsFd = &IsFixedFd<Fd>,
          .open = &OpenFixedFd<Fd>,
          .ioctl = ioctl,
          .ioctlv = ioctlv};
}

// The answer of a device that takes no scalar ioctl: "<device> does not support scalar ioctl cmd=%u", −101.
int32_t RefuseScalarIoctl(const char* device, uint32_t command);
