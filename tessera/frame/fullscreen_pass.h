// Render pipelines and passes that draw one triangle over a whole colour target, for the GPU conversions.
#pragma once

#include <webgpu/webgpu.h>

#include <string_view>

#include "tessera/gpu/gpu.h"

namespace tessera::gfx {
// A pipeline over `module` ("vs_main", "fs_main") with one bind group of `layout`, a triangle list and one
// unblended target of `format`, no depth, one sample.
WGPURenderPipeline create_fullscreen_pipeline(WGPUShaderModule module, WGPUBindGroupLayout layout,
                                              WGPUTextureFormat format, std::string_view label);
// A pass that clears `target` to zero, binds `bindGroup` as group 0 and draws 3 vertices, into `viewport` (depth 0
// to 1) when one is given, else over the whole target.
void encode_fullscreen_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView target,
                            WGPURenderPipeline pipeline, WGPUBindGroup bindGroup,
                            const webgpu::Viewport* viewport = nullptr);
}  // namespace tessera::gfx
