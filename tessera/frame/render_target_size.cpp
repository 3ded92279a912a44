// Where the render-target size and sample count come from at record time.
#include "tessera/frame/render_target_size.h"

#include "tessera/frame/render_pass.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/window_hooks.h"

namespace tessera::gfx {
namespace {
// Answers which target size and sample count apply at the moment of the call, preferring the
// current pass and falling back to the EFB or the configuration. The answers change as soon as
// g_currentRenderPass does.
const RenderPass* current_pass() {
  if (g_currentRenderPass == kNoRenderPass || g_currentRenderPass >= g_renderPasses.size()) return nullptr;
  return &g_renderPasses[g_currentRenderPass];
}
}  // namespace

TargetSize get_frame_buffer_size() {
  const WGPUExtent3D efb = webgpu::g_frameBuffer.size;
  // Both sides must be nonzero; an EFB with one empty side counts as having no size.
  if (efb.width != 0 && efb.height != 0) return {efb.width, efb.height};
  // The window is tested first, so its size is queried only when it exists.
  if (webgpu::window_hooks().sdl_window() == nullptr) return {0, 0};
  const TesseraWindowSize size = webgpu::window_hooks().window_size();
  return {size.fb_width, size.fb_height};
}

TargetSize get_render_target_size() {
  if (const RenderPass* pass = current_pass()) return {pass->targetSize.width, pass->targetSize.height};
  return get_frame_buffer_size();
}

uint32_t get_sample_count() {
  if (const RenderPass* pass = current_pass()) return pass->sampleCount;
  return webgpu::g_graphicsConfig.sampleCount;
}
}  // namespace tessera::gfx
