// Routing of the IOS client calls through the device table.
#include "hle/ios/ios_dispatch.h"

#include <cstdio>
#include <string>

#include "cpu/cpu_context.h"
#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/ios/ios_park.h"
#include "hle/nand/nand_log.h"

namespace {
// Routes IOS client calls to the device row that owns the descriptor or, for an open, to the rows
// matching the path. The plain functions do the routing and return a result; the guest entries at
// the end take their arguments from registers starting at r3 and leave the result in r3. For a
// device with a deferral, the ioctl and ioctlv entries go through RunParkableNetworkRequest, which
// may suspend the guest thread and otherwise falls back on the plain function.
constexpr uint32_t kIosOpenFrameBytes = 32;

// The row of fd when it has the handler; null after "invalid fd=%d" under tag otherwise.
template <auto Handler>
const IosDevice* HandlingDevice(const char* tag, int32_t fd) {
  const IosDevice* device = IosDeviceOf(fd);
  // Handler is a member pointer such as &IosDevice::read, so an unowned descriptor and a row
  // lacking that handler end in the same error.
  if (device != nullptr && device->*Handler != nullptr) return device;
  LogNandError(tag, "invalid fd=%d", fd);
  return nullptr;
}
}  // namespace

int32_t NAND_IOS_Open_HLE(uint32_t path, uint32_t mode) {
  if (path == 0) {
    LogNandError("IOS_Open", "null path");
    return kIosInvalid;
  }
  // An unmapped address gives an empty text, which still goes through the rows and can match an
  // Outside one.
  const std::string text = ReadGuestCString(path, kIosMaxPathBytes);
  for (const IosDevice& device : InstalledIosDevices()) {
    if (!MatchesPath(device, text)) continue;
    // A negative code ends the search just as a descriptor does; only 0 lets a later row see the
    // path. The handler is called without a null check, so each row must set open.
    if (const int32_t fd = device.open(text, mode); fd != 0) return fd;
  }
  LogNandWarning("IOS_Open", "unknown device '%s' mode=%u", text.c_str(), mode);
  return kIosNotFound;
}

int32_t NAND_IOS_Close_HLE(int32_t fd) {
  // HandlingDevice is not used here because a missing close handler counts as success, not as an
  // invalid descriptor.
  const IosDevice* device = IosDeviceOf(fd);
  if (device == nullptr) {
    LogNandError("IOS_Close", "invalid fd=%d", fd);
    return kIosInvalid;
  }
  return device->close != nullptr ? device->close(fd) : 0;
}

int32_t NAND_IOS_Read_HLE(int32_t fd, uint32_t buffer, uint32_t length) {
  const IosDevice* device = HandlingDevice<&IosDevice::read>("IOS_Read", fd);
  return device != nullptr ? device->read(fd, buffer, length) : kIosInvalid;
}

int32_t NAND_IOS_Write_HLE(int32_t fd, uint32_t buffer, uint32_t length) {
  const IosDevice* device = HandlingDevice<&IosDevice::write>("IOS_Write", fd);
  return device != nullptr ? device->write(fd, buffer, length) : kIosInvalid;
}

int32_t NAND_IOS_Seek_HLE(int32_t fd, int32_t offset, int32_t whence) {
  const IosDevice* device = HandlingDevice<&IosDevice::seek>("IOS_Seek", fd);
  return device != nullptr ? device->seek(fd, offset, whence) : kIosInvalid;
}

int32_t NAND_IOS_Ioctl_HLE(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                           uint32_t outLength) {
  const IosDevice* device = IosDeviceOf(fd);
  // Unlike read, write and seek, an unowned descriptor gets 0 here, with no log line.
  if (device == nullptr || device->ioctl == nullptr) return 0;
  return device->ioctl(fd, command, in, inLength, out, outLength);
}

int32_t NAND_IOS_Ioctlv_HLE(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  const IosDevice* device = IosDeviceOf(fd);
  if (device == nullptr || device->ioctlv == nullptr) return 0;
  // Tested after the handler, so a device without ioctlv answers 0 even for 33 vectors.
  if (!RuntimeHle::IoVectorCountFits(numIn, numOut)) return device->refusedVectorCount;
  return device->ioctlv(fd, command, numIn, numOut, vectors);
}

int32_t Stub_8001B408(uint32_t value, int32_t number) {
  std::fprintf(stderr, "[hle] Stub_8001B408(0x%08x, %d)\n", value, number);
  return 0;
}

extern "C" {
void NAND_IOS_OpenBody_HLE_8003B1F4(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  ctx->r[3] = static_cast<uint32_t>(NAND_IOS_Open_HLE(ctx->r[3], ctx->r[4]));
  // Without this the guest stack pointer would stay 32 bytes too low after each open.
  ctx->r[1] += kIosOpenFrameBytes;
}

void NAND_IOS_Ioctl_Entry_HLE(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const auto fd = static_cast<int32_t>(ctx->r[3]);
  // Copied out before r3 is overwritten; the lambdas below refer to these locals, not to the
  // registers.
  const uint32_t command = ctx->r[4], in = ctx->r[5], inLength = ctx->r[6], out = ctx->r[7], outLength = ctx->r[8];
  const IosDevice* device = IosDeviceOf(fd);
  if (device == nullptr || device->deferral == nullptr) {
    ctx->r[3] = static_cast<uint32_t>(NAND_IOS_Ioctl_HLE(fd, command, in, inLength, out, outLength));
    return;
  }
  const IosDeferral& deferral = *device->deferral;
  // startIoctl is called without a null check, so a row that sets a deferral must provide it.
  ctx->r[3] = static_cast<uint32_t>(RunParkableNetworkRequest(
      ctx, deferral,
      [&](uint32_t waitQueue) { return deferral.startIoctl(fd, command, in, inLength, out, outLength, waitQueue); },
      [&] { return NAND_IOS_Ioctl_HLE(fd, command, in, inLength, out, outLength); }));
}

void NAND_IOS_Ioctlv_Entry_HLE(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const auto fd = static_cast<int32_t>(ctx->r[3]);
  const uint32_t command = ctx->r[4], numIn = ctx->r[5], numOut = ctx->r[6], vectors = ctx->r[7];
  const IosDevice* device = IosDeviceOf(fd);
  // Too many vectors never start deferred work: the ordinary call refuses them.
  if (device == nullptr || device->deferral == nullptr || !RuntimeHle::IoVectorCountFits(numIn, numOut)) {
    ctx->r[3] = static_cast<uint32_t>(NAND_IOS_Ioctlv_HLE(fd, command, numIn, numOut, vectors));
    return;
  }
  const IosDeferral& deferral = *device->deferral;
  ctx->r[3] = static_cast<uint32_t>(RunParkableNetworkRequest(
      ctx, deferral,
      [&](uint32_t waitQueue) { return deferral.startIoctlv(fd, command, numIn, numOut, vectors, waitQueue); },
      [&] { return NAND_IOS_Ioctlv_HLE(fd, command, numIn, numOut, vectors); }));
}
}
