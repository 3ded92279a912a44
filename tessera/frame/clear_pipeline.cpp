// The EFB clear pipeline and the encoding of a recorded clear draw.
#include "tessera/frame/clear_pipeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tessera/core/logging.h"
#include "tessera/frame/common.h"
#include "tessera/frame/lifecycle_hooks.h"
#include "tessera/frame/pipeline_states.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/gpu_error_scope.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gfx::clear {
namespace {
// Clears the EFB by drawing a triangle instead of using a pass's load operation, which allows a
// clear in mid-pass, within a scissor rectangle and for colour, alpha or depth alone.
// pipeline_config describes one combination of sample count and write masks, and create_pipeline
// builds the pipeline for it. render then binds that pipeline and issues the draw. Colour and
// depth values arrive per draw, so they need no pipelines of their own.
constexpr Module Log{"tessera::gfx::clear"};
// The triangle's long edge runs from (-1, -3) to (3, 1) and passes through (1, -1), the far corner
// of clip space, so the whole target is covered. The white output is only a factor for the blend
// constant, and frag_depth replaces the position's depth of 0.
constexpr const char* kClearShader = R"(
struct VertexOutput {
  @builtin(position) position: vec4<f32>,
};
struct ClearUniform {
  depth: f32,
};
struct FragmentOutput {
  @location(0) color: vec4<f32>,
  @builtin(frag_depth) depth: f32,
};
@group(1) @binding(0) var<uniform> clear: ClearUniform;
const positions = array<vec2<f32>, 3>(vec2<f32>(-1.0, 1.0), vec2<f32>(-1.0, -3.0), vec2<f32>(3.0, 1.0));
@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
  var out: VertexOutput;
  out.position = vec4<f32>(positions[index], 0.0, 1.0);
  return out;
}
@fragment
fn fs_main() -> FragmentOutput {
  var out: FragmentOutput;
  out.color = vec4<f32>(1.0, 1.0, 1.0, 1.0);
  out.depth = clear.depth;
  return out;
}
)";

const char* Flag(uint8_t value) { return value != 0 ? "true" : "false"; }

WGPUPipelineLayout CreateLayout() {
  // The array index is the group number. The shader reads only group 1, but group 0 keeps the
  // static layout that EncodePass binds for the whole pass.
  const WGPUBindGroupLayout layouts[] = {g_staticBindGroupLayout, g_uniformBindGroupLayout};
  WGPUPipelineLayoutDescriptor descriptor = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("EFB Clear Pipeline Layout");
  descriptor.bindGroupLayoutCount = 2;
  descriptor.bindGroupLayouts = layouts;
  return wgpuDeviceCreatePipelineLayout(webgpu::g_device, &descriptor);
}
}  // namespace

PipelineConfig pipeline_config(uint32_t msaaSamples, bool colorUpdate, bool alphaUpdate, bool depthUpdate) {
  PipelineConfig config;
  std::memset(&config, 0, sizeof(config));
  config.version = kPipelineConfigVersion;
  config.msaaSamples = msaaSamples;
  config.colorUpdate = colorUpdate;
  config.alphaUpdate = alphaUpdate;
  config.depthUpdate = depthUpdate;
  return config;
}

WGPURenderPipeline create_pipeline(const PipelineConfig& config) {
  // Opened before the module and layout are made, so that errors from those steps are collected
  // along with the pipeline's own.
  webgpu::ErrorScope scope;
  WGPUShaderModule module = webgpu::create_wgsl_module(kClearShader, "EFB Clear Module");
  WGPUPipelineLayout layout = CreateLayout();

  WGPUBlendState blend = WGPU_BLEND_STATE_INIT;
  // Gives 1 * constant + target * 0: the constant replaces the old colour, and the write masks
  // decide which channels change.
  blend.color = WGPUBlendComponent{WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_Zero};
  blend.alpha = blend.color;
  const WGPUColorTargetState target =
      webgpu::efb_color_target(blend, config.colorUpdate != 0, config.alphaUpdate != 0);
  const WGPUFragmentState fragment = webgpu::single_target_fragment(module, target);
  // With Always, the depth already stored cannot reject the clear.
  const WGPUDepthStencilState depth = webgpu::efb_depth_state(config.depthUpdate != 0, WGPUCompareFunction_Always);

  const std::string label = fmt::format("EFB Clear Pipeline (color {}, alpha {}, depth {})", Flag(config.colorUpdate),
                                        Flag(config.alphaUpdate), Flag(config.depthUpdate));
  WGPURenderPipelineDescriptor descriptor = webgpu::efb_pipeline_descriptor(layout, module, fragment, depth);
  descriptor.label = webgpu::Label(label);
  // Must equal the sample count of the pass's attachments, or WebGPU rejects the pipeline in that
  // pass.
  descriptor.multisample.count = config.msaaSamples;
  WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(webgpu::g_device, &descriptor);
  // The pipeline keeps what it needs of both objects, so the local references can go at once.
  wgpuPipelineLayoutRelease(layout);
  wgpuShaderModuleRelease(module);
  // WebGPU can return a non-null object for a failed creation, so the error text decides and not
  // the pointer.
  if (const std::string error = scope.close(); !error.empty()) {
    Log.error("{} not created, its clears are skipped: {}", label, error);
    if (pipeline != nullptr) wgpuRenderPipelineRelease(pipeline);
    return nullptr;
  }
  return pipeline;
}

void render(const DrawData& draw, WGPURenderPassEncoder pass, uint32_t width, uint32_t height,
            uint64_t& currentPipeline) {
  if (!lifecycle_hooks().bind_pipeline(draw.pipeline, pass, currentPipeline, false)) return;
  // Group 1 matches the shader's declaration; the dynamic offset selects this draw's depth value
  // in the shared uniform buffer.
  wgpuRenderPassEncoderSetBindGroup(pass, 1, g_uniformBindGroup, 1, &draw.uniformRange.offset);
  const WGPUColor constant{draw.color[0], draw.color[1], draw.color[2], draw.color[3]};
  wgpuRenderPassEncoderSetBlendConstant(pass, &constant);
  // The triangle covers the target only under a full-size viewport. The viewport, scissor and
  // blend constant set here stay in force for the pass's later commands; nothing below restores
  // them.
  wgpuRenderPassEncoderSetViewport(pass, 0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
  if (draw.scissorEnabled) {
    const ClipRect& r = draw.scissor;
    // WebGPU rejects a scissor that leaves the target, so both edges are clamped: x = -10 with
    // width 50 becomes 0 to 40. The 64-bit sums keep x + width from overflowing.
    const int64_t x0 = std::clamp<int64_t>(r.x, 0, width);
    const int64_t x1 = std::clamp<int64_t>(int64_t{r.x} + r.width, 0, width);
    const int64_t y0 = std::clamp<int64_t>(r.y, 0, height);
    const int64_t y1 = std::clamp<int64_t>(int64_t{r.y} + r.height, 0, height);
    // A rectangle wholly outside the target has nothing to clear, so no draw is issued.
    if (x1 <= x0 || y1 <= y0) return;
    wgpuRenderPassEncoderSetScissorRect(pass, static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                                        static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0));
  } else {
    wgpuRenderPassEncoderSetScissorRect(pass, 0, 0, width, height);
  }
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
}
}  // namespace tessera::gfx::clear
