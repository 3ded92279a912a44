// The sizes and sample count that GX mapping and pipelines read: current pass, EFB frame buffer, window.
#pragma once

#include <cstdint>

namespace tessera::gfx {
struct TargetSize {
  uint32_t width;
  uint32_t height;
  bool operator==(const TargetSize&) const = default;
};

// The current pass's target; without one the EFB frame buffer when it has a size, else the window's frame
// buffer (0 x 0 while there is no window).
TargetSize get_render_target_size();
// The EFB frame buffer when it has a size, else the window's frame buffer (0 x 0 without a window).
TargetSize get_frame_buffer_size();
// The current pass's sample count, else the configured one.
uint32_t get_sample_count();
}  // namespace tessera::gfx
