// Logical (EFB) viewport and scissor onto the render target, and the render values set directly.
#pragma once

#include "tessera/gpu.h"
#include "tessera/render_pass.h"

namespace tessera::gx {
// Stores the logical viewport and re-derives the render viewport and scissor. Game thread only.
void set_logical_viewport(const webgpu::Viewport& viewport);
// Stores the logical scissor and re-derives the render viewport and scissor. Game thread only.
void set_logical_scissor(const gfx::ClipRect& scissor);
// Render-target pixels, set directly. Game thread only.
void set_render_viewport(const webgpu::Viewport& viewport);
void set_render_scissor(const gfx::ClipRect& scissor);
// A component is less or greater than the other's: NaN never counts as a change.
bool viewport_differs(const webgpu::Viewport& a, const webgpu::Viewport& b);
}  // namespace tessera::gx
