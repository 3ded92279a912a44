// The frame's part of the device's surface. The frame fills it at start-up; until then there is nothing to clear.
#pragma once

namespace tessera::webgpu {
struct SurfaceHooks {
  // After the frame buffers were replaced: what was drawn from the old ones is dropped.
  void (*frame_buffers_replaced)() = [] {};
};

inline SurfaceHooks& surface_hooks() {
  static SurfaceHooks hooks;
  return hooks;
}
}  // namespace tessera::webgpu
