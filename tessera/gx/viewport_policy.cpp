// The viewport policy: window flags, and the re-mapping of the logical viewport and scissor on a change.
#include "tessera/gx/viewport_policy.h"

#include "tessera/fifo/fifo.h"
#include "tessera/gpu/window_hooks.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/render_target_mapping.h"

using namespace tessera;

namespace {
// The window's setters change nothing for an unchanged value, so re-applying the flags of an unchanged policy
// queues no resize.
void apply_window_flags(uint32_t policy) {
  webgpu::window_hooks().set_frame_buffer_aspect(policy == gx::kPolicyFit, policy == gx::kPolicyForce169);
  webgpu::window_hooks().set_present_surface_fill(policy == gx::kPolicyFill);
}

void store_size(int32_t* width, int32_t* height, uint32_t w, uint32_t h) {
  if (width != nullptr) *width = static_cast<int32_t>(w);
  if (height != nullptr) *height = static_cast<int32_t>(h);
}
}  // namespace

void TesseraSetViewportPolicy(int32_t policy) {
  const auto value = static_cast<uint32_t>(policy);
  if (gx::out_of_range("TesseraSetViewportPolicy: policy", value, 4)) return;
  if (value == gx::g_gxState.viewportPolicy) return apply_window_flags(value);
  gx::fifo::drain();
  gx::g_gxState.viewportPolicy = value;
  apply_window_flags(value);
  gx::set_logical_viewport(gx::g_gxState.logicalViewport);
  gx::set_logical_scissor(gx::g_gxState.logicalScissor);
}

void TesseraGetRenderSize(int32_t* width, int32_t* height) {
  const gfx::TargetSize size = gfx::get_frame_buffer_size();
  store_size(width, height, size.width, size.height);
}
