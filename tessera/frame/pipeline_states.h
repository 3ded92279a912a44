// Render-pipeline state shared by the layer's pipelines: "fs_main" into one colour target, depth on the EFB's
// depth format.
#pragma once

#include <webgpu/webgpu.h>

#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::webgpu {
// `target` must outlive the pipeline's creation.
inline WGPUFragmentState single_target_fragment(WGPUShaderModule module, const WGPUColorTargetState& target) {
  WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
  fragment.module = module;
  fragment.entryPoint = Label("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &target;
  return fragment;
}

// Into the EFB's colour format: red, green and blue written with `color`, alpha with `alpha`. `blend` must
// outlive the pipeline's creation.
inline WGPUColorTargetState efb_color_target(const WGPUBlendState& blend, bool color, bool alpha) {
  WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
  target.format = g_graphicsConfig.surfaceConfig.format;
  target.blend = &blend;
  target.writeMask = WGPUColorWriteMask_None;
  if (color) target.writeMask |= WGPUColorWriteMask_Red | WGPUColorWriteMask_Green | WGPUColorWriteMask_Blue;
  if (alpha) target.writeMask |= WGPUColorWriteMask_Alpha;
  return target;
}

// "vs_main" of `module` without vertex buffers, into `fragment`, triangle lists at the EFB's sample count; the
// states must outlive the pipeline's creation.
inline WGPURenderPipelineDescriptor efb_pipeline_descriptor(WGPUPipelineLayout layout, WGPUShaderModule module,
                                                            const WGPUFragmentState& fragment,
                                                            const WGPUDepthStencilState& depth) {
  WGPURenderPipelineDescriptor descriptor = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
  descriptor.layout = layout;
  descriptor.vertex.module = module;
  descriptor.vertex.entryPoint = Label("vs_main");
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.depthStencil = &depth;
  descriptor.multisample.count = g_graphicsConfig.sampleCount;
  descriptor.fragment = &fragment;
  return descriptor;
}

// No stencil, no bias.
inline WGPUDepthStencilState efb_depth_state(bool write, WGPUCompareFunction compare) {
  WGPUDepthStencilState depth = WGPU_DEPTH_STENCIL_STATE_INIT;
  depth.format = g_graphicsConfig.depthFormat;
  depth.depthWriteEnabled = write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
  depth.depthCompare = compare;
  return depth;
}
}  // namespace tessera::webgpu
