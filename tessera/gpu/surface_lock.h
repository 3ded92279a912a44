// The marker taken around surface work.
#pragma once

namespace tessera::webgpu {
// Taken around surface work; the surface mutex does the locking.
struct SurfaceLock {
  SurfaceLock() = default;
  SurfaceLock(const SurfaceLock&) = delete;
  SurfaceLock& operator=(const SurfaceLock&) = delete;
};
}  // namespace tessera::webgpu
