// The GPU objects every GX pipeline shares, and the encoding of one recorded GX draw into a render pass.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>

#include "tessera/frame/draw_records.h"

namespace tessera::gx {
// Bound at group 2 whenever a render pass begins: every texture map empty.
extern WGPUBindGroup g_emptyTextureBindGroup;

// What one render pass has bound while its draws are encoded.
struct DrawEncodeState {
  uint64_t currentPipeline = ~uint64_t{0};  // shared with the pass's clear draws
  WGPUBindGroup textureBindGroup = nullptr;
  bool indexBufferBound = false;
};

// The layout GX pipelines are built on: static data, the per-draw uniform, the texture maps.
WGPUPipelineLayout pipeline_layout();
// Group 2's layout, and what a texture map without a texture binds.
WGPUBindGroupLayout texture_bind_group_layout();
WGPUTextureView empty_texture_view();
WGPUSampler empty_sampler();
// Needs the graphics core's bind-group layouts.
void initialize();
// The empty texture, sampler, bind group and pipeline layout stay until the next initialize or process exit.
void release_texture_bind_group_layout();
// Skips the draw when its pipeline is not ready and skipping is allowed; `uniformOverride` replaces the draw's
// uniform range (interpolated re-renders).
void render(const DrawData& draw, WGPURenderPassEncoder pass, DrawEncodeState& state, bool persistent,
            const gfx::Range* uniformOverride);
}  // namespace tessera::gx
