// A blocking read mapping of a buffer whose answer may arrive after the wait gave up.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <string>

namespace tessera::webgpu {
struct MapWait {
  WGPUWaitStatus wait = WGPUWaitStatus_Error;
  WGPUMapAsyncStatus map = WGPUMapAsyncStatus_CallbackCancelled;
  std::string message;  // the map's message, at most 512 bytes
  bool mapped() const { return wait == WGPUWaitStatus_Success && map == WGPUMapAsyncStatus_Success; }
};

// Maps [offset, offset + size) for reading and waits up to `timeoutNanos`. A callback that comes later (at the
// next wait on it, or when the instance is released) finds its own record, never the caller's stack.
MapWait wait_for_read_mapping(WGPUBuffer buffer, uint64_t offset, uint64_t size, uint64_t timeoutNanos);
}  // namespace tessera::webgpu
