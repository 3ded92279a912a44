// Render-pipeline state shared by the layer's pipelines: "fs_main" into one colour target, depth on the EFB's
// depth format.
#pragma once

#include <webgpu/webgpu.h>

#include "tessera/gpu.h"
#include "tessera/wgpu_strings.h"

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

// No stencil, no bias.
inline WGPUDepthStencilState efb_depth_state(bool write, WGPUCompareFunction compare) {
  WGPUDepthStencilState depth = WGPU_DEPTH_STENCIL_STATE_INIT;
  depth.format = g_graphicsConfig.depthFormat;
  depth.depthWriteEnabled = write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
  depth.depthCompare = compare;
  return depth;
}
}  // namespace tessera::webgpu
