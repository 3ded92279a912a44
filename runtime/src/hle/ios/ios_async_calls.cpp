// The asynchronous IOS calls.
#include "hle/ios/ios_async_calls.h"

#include "hle/ios/io_vector.h"
#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/ios/ios_park.h"
#include "hle/nand/pending_nand_callbacks.h"

namespace {
// Carries out asynchronous calls by running the synchronous form at once and handing its result to
// the callback queue, so the caller sees 0 and learns of a failure only through the callback.
// Open, close, read, write and seek take just this path. Ioctl and ioctlv first look up the
// descriptor's deferral; when it has the matching start function, that function decides whether
// the request is finished, left to the device or passed on to the synchronous form.
int32_t Queued(int32_t result, uint32_t callback, uint32_t argument) {
  NandQueueIosCallback(callback, result, argument);
  return 0;
}

// A deferrable device's start: answered now, left to the device's completions, or the ordinary call.
template <typename Start, typename Ordinary>
int32_t QueuedOrDeferred(const Start& start, const Ordinary& ordinary, uint32_t callback, uint32_t argument) {
  const NetworkSyncStart started = start();
  // The start function was given the callback and argument, so queueing here as well would run the
  // guest callback twice.
  if (started.kind == kNetworkSyncDeferred) return 0;
  // The ordinary call runs only when the start neither finished nor deferred the request, so no
  // request is carried out twice.
  return Queued(started.kind == kNetworkSyncFinished ? started.result : ordinary(), callback, argument);
}

// Null for an unowned descriptor as well as for a device without deferral; the ordinary call then
// answers for both.
const IosDeferral* DeferralOf(int32_t fd) {
  const IosDevice* device = IosDeviceOf(fd);
  return device != nullptr ? device->deferral : nullptr;
}
}  // namespace

int32_t IOS_OpenAsync_HLE(uint32_t path, uint32_t mode, uint32_t callback, uint32_t argument) {
  return Queued(NAND_IOS_Open_HLE(path, mode), callback, argument);
}

int32_t IOS_CloseAsync_HLE(int32_t fd, uint32_t callback, uint32_t argument) {
  return Queued(NAND_IOS_Close_HLE(fd), callback, argument);
}

int32_t IOS_ReadAsync_HLE(int32_t fd, uint32_t buffer, uint32_t length, uint32_t callback, uint32_t argument) {
  return Queued(NAND_IOS_Read_HLE(fd, buffer, length), callback, argument);
}

int32_t IOS_WriteAsync_HLE(int32_t fd, uint32_t buffer, uint32_t length, uint32_t callback, uint32_t argument) {
  return Queued(NAND_IOS_Write_HLE(fd, buffer, length), callback, argument);
}

int32_t IOS_SeekAsync_HLE(int32_t fd, int32_t offset, int32_t whence, uint32_t callback, uint32_t argument) {
  return Queued(NAND_IOS_Seek_HLE(fd, offset, whence), callback, argument);
}

int32_t IOS_IoctlAsync_8003BA80(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                                uint32_t outLength, uint32_t callback, uint32_t argument) {
  const auto ordinary = [&] { return NAND_IOS_Ioctl_HLE(fd, command, in, inLength, out, outLength); };
  const IosDeferral* deferral = DeferralOf(fd);
  if (deferral == nullptr || deferral->startIoctlAsync == nullptr) return Queued(ordinary(), callback, argument);
  return QueuedOrDeferred(
      [&] { return deferral->startIoctlAsync(fd, command, in, inLength, out, outLength, callback, argument); },
      ordinary, callback, argument);
}

int32_t IOS_IoctlvAsync_HLE(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors,
                            uint32_t callback, uint32_t argument) {
  const auto ordinary = [&] { return NAND_IOS_Ioctlv_HLE(fd, command, numIn, numOut, vectors); };
  const IosDeferral* deferral = DeferralOf(fd);
  // An oversized request skips the start function, and the ordinary call's answer to it reaches
  // the guest through the callback.
  if (deferral == nullptr || deferral->startIoctlvAsync == nullptr || !RuntimeHle::IoVectorCountFits(numIn, numOut)) {
    return Queued(ordinary(), callback, argument);
  }
  return QueuedOrDeferred(
      [&] { return deferral->startIoctlvAsync(fd, command, numIn, numOut, vectors, callback, argument); }, ordinary,
      callback, argument);
}
