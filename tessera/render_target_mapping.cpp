// Logical viewport and scissor onto the render target. Until the scaled policies land, every policy maps
// logical units one to one onto render-target pixels.
#include "tessera/render_target_mapping.h"

#include "tessera/gx_state.h"

namespace tessera::gx {
namespace {
// Keeps a logical and a render copy of the viewport and scissor in g_gxState and sends the render
// copy to gfx. The logical setters store their value, then apply_render_state() copies both
// logical values over the render ones. The render setters change only the render copy, so what
// they set lasts until the next logical call of either kind.
bool component_differs(float a, float b) { return a < b || a > b; }

void apply_render_state() {
  GXState& state = g_gxState;
  if (viewport_differs(state.logicalViewport, state.renderViewport)) {
    state.renderViewport = state.logicalViewport;
    mark_dirty(state);
    gfx::set_viewport(state.renderViewport);
  }
  // The scissor is sent on each call, even unchanged, and by itself never marks the state dirty.
  state.renderScissor = state.logicalScissor;
  gfx::set_scissor(state.renderScissor);
}
}  // namespace

bool viewport_differs(const webgpu::Viewport& a, const webgpu::Viewport& b) {
  return component_differs(a.left, b.left) || component_differs(a.top, b.top) ||
         component_differs(a.width, b.width) || component_differs(a.height, b.height) ||
         component_differs(a.znear, b.znear) || component_differs(a.zfar, b.zfar);
}

void set_logical_viewport(const webgpu::Viewport& viewport) {
  GXState& state = g_gxState;
  // Compared before the store overwrites the old value.
  if (viewport_differs(viewport, state.logicalViewport)) mark_dirty(state);
  state.logicalViewport = viewport;
  apply_render_state();
}

void set_logical_scissor(const gfx::ClipRect& scissor) {
  g_gxState.logicalScissor = scissor;
  apply_render_state();
}

void set_render_viewport(const webgpu::Viewport& viewport) {
  GXState& state = g_gxState;
  if (!viewport_differs(viewport, state.renderViewport)) return;
  state.renderViewport = viewport;
  mark_dirty(state);
  gfx::set_viewport(viewport);
}

void set_render_scissor(const gfx::ClipRect& scissor) {
  g_gxState.renderScissor = scissor;
  gfx::set_scissor(scissor);
}
}  // namespace tessera::gx
