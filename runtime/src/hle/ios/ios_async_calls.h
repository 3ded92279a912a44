// The IOS client's asynchronous calls: each routes like its synchronous form (network descriptors included),
// queues the guest callback with the result and answers 0 (the request is always accepted); an ioctl a device
// defers has its callback queued by the device when it completes. Guest thread only.
#pragma once

#include <cstdint>

int32_t IOS_OpenAsync_HLE(uint32_t path, uint32_t mode, uint32_t callback, uint32_t argument);
int32_t IOS_CloseAsync_HLE(int32_t fd, uint32_t callback, uint32_t argument);
int32_t IOS_ReadAsync_HLE(int32_t fd, uint32_t buffer, uint32_t length, uint32_t callback, uint32_t argument);
int32_t IOS_WriteAsync_HLE(int32_t fd, uint32_t buffer, uint32_t length, uint32_t callback, uint32_t argument);
int32_t IOS_SeekAsync_HLE(int32_t fd, int32_t offset, int32_t whence, uint32_t callback, uint32_t argument);
int32_t IOS_IoctlAsync_8003BA80(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                                uint32_t outLength, uint32_t callback, uint32_t argument);
int32_t IOS_IoctlvAsync_HLE(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors,
                            uint32_t callback, uint32_t argument);
