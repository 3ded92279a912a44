// The mapping of the game's logical viewport and scissor (EFB units) onto the render target, under the
// viewport policy and the console's scissor box offset with its 1024-pixel wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessera/frame/render_pass.h"
#include "tessera/frame/render_target_size.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gx {
inline constexpr uint32_t kPolicyFit = 0, kPolicyFill = 1, kPolicyNone = 2, kPolicyForce169 = 3;

struct LogicalRenderState {
  webgpu::Viewport viewport;
  gfx::ClipRect scissor;
};

struct ScissorRange {
  int32_t origin, start, end;
  bool operator==(const ScissorRange&) const = default;
};
struct ScissorRanges {
  ScissorRange ranges[9];
  size_t count = 0;
};

// What the mapping reads, so that it can be computed apart from the globals.
struct RenderMappingInput {
  uint32_t policy;
  webgpu::Viewport logicalViewport;
  gfx::ClipRect logicalScissor;
  int32_t scissorBoxOffset[2];
  gfx::TargetSize logical;  // L
  gfx::TargetSize render;   // R
};

// Pixel p (0 <= p < limit) is rasterised at scissor coordinate p + offset, wrapping every 1024.
ScissorRanges compute_scissor_ranges(int32_t low, int32_t high, int32_t offset, int32_t limit);
gfx::ClipRect scale_logical_scissor_rect(const gfx::ClipRect& rect, uint32_t policy, gfx::TargetSize logical,
                                         gfx::TargetSize render);
LogicalRenderState map_logical_render_state(const RenderMappingInput& input);
// A viewport differs when one of its floats is less or greater than the other's (NaN never differs).
bool viewport_differs(const webgpu::Viewport& a, const webgpu::Viewport& b);

// The same over g_gxState and the current sizes. Game thread only.
gfx::TargetSize logical_fb_size();
LogicalRenderState map_logical_render_state();
webgpu::Viewport map_logical_viewport(const webgpu::Viewport& viewport);
gfx::ClipRect map_logical_scissor(const gfx::ClipRect& scissor);
void set_logical_viewport(const webgpu::Viewport& viewport);
void set_logical_scissor(const gfx::ClipRect& scissor);
void set_render_viewport(const webgpu::Viewport& viewport);
void set_render_scissor(const gfx::ClipRect& scissor);
// A batch begin's mapping: kept as the render values, dirty when either changed.
void map_render_state(webgpu::Viewport& viewport, gfx::ClipRect& scissor);
// The render values, and their return after a staging split (always dirty).
void render_state(webgpu::Viewport& viewport, gfx::ClipRect& scissor);
void restore_render_state(const webgpu::Viewport& viewport, const gfx::ClipRect& scissor);
}  // namespace tessera::gx
