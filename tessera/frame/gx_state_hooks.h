// The GX state's part of each batch: the draw arrays' storage ranges, the clear values of a batch's first pass,
// and the render viewport and scissor. The GX state fills these at start-up; until then each does nothing.
#pragma once

#include <cstdint>

#include "tessera/frame/draw_records.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gfx {
struct GxStateHooks {
  // At each batch begin and end, and when a frame is thrown away.
  void (*reset_array_ranges)() = [] {};
  // The GX clear colour (each channel / 255) and 24-bit clear Z.
  Vec4 (*clear_color)() = [] { return Vec4{0, 0, 0, 1}; };
  uint32_t (*clear_z)() = [] { return uint32_t{0xFFFFFF}; };
  // At a batch begin: maps the logical viewport and scissor onto the render target, keeps them as the render
  // values (dirty when they changed) and returns them.
  void (*map_render_state)(webgpu::Viewport& viewport, ClipRect& scissor) = [](webgpu::Viewport&, ClipRect&) {};
  // Across a staging split: the render values, read before and put back (dirty) after.
  void (*render_state)(webgpu::Viewport& viewport, ClipRect& scissor) = [](webgpu::Viewport&, ClipRect&) {};
  void (*restore_render_state)(const webgpu::Viewport& viewport, const ClipRect& scissor) =
      [](const webgpu::Viewport&, const ClipRect&) {};
};

inline GxStateHooks& gx_state_hooks() {
  static GxStateHooks hooks;
  return hooks;
}
}  // namespace tessera::gfx
