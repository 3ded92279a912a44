// Frame interpolation's part of the frame cycle. Interpolation fills these at start-up; until then no frame is
// interpolated and each does nothing.
#pragma once

#include <cstdint>

namespace tessera::gfx {
// All run with the renderer's GPU mutex held.
struct InterpolationHooks {
  // At a new frame (not a continuation batch), before any draw of it is recorded.
  void (*begin_frame)() = [] {};
  // At the end of a frame's last batch, before the staging regions close.
  void (*finalize_frame)() = [] {};
  // Instead of finalising, when a batch ends mid-frame or a frame is thrown away.
  void (*drop_pending_uniforms)() = [] {};
  // A split: the frame can no longer be replayed with interpolated transforms.
  void (*mark_replay_unsafe)() = [] {};
  // In-between slots to render for the frame just sealed.
  uint32_t (*interpolated_frame_count)() = [] { return uint32_t{0}; };
  bool (*replay_safe)() = [] { return false; };
};

inline InterpolationHooks& interpolation_hooks() {
  static InterpolationHooks hooks;
  return hooks;
}
}  // namespace tessera::gfx
