// Depth peek: the depth of a rendered frame read back, on request, as 24-bit GX Z values over the logical EFB.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <vector>

#include "tessera/frame/copy_requests.h"

namespace tessera::gfx::depth_peek {
// The snapshot shader's uniform: logical size, depth texture size, and the source = offset + centre x scale map.
struct ShaderParams {
  uint32_t dstSize[2];
  uint32_t srcSize[2];
  float offset[2];
  float scale[2];
};
static_assert(sizeof(ShaderParams) == 32);

void initialize();
void shutdown();
FrameMapping capture_frame_mapping();
// How the depth texture is read for each logical pixel under the mapping's viewport policy.
ShaderParams shader_params(const FrameMapping& mapping, uint32_t depthWidth, uint32_t depthHeight);
// After the last render pass of a real frame or batch: a requested snapshot, at most one per 1/30 s.
void encode_frame_snapshot(const WGPUCommandEncoder& encoder, const WGPUTextureView& depthView,
                           WGPUExtent3D depthSize, uint32_t sampleCount, const FrameMapping& mapping);
// Starts the mapping of the snapshots just submitted.
void after_submit();
void request_snapshot();
// The Z at (x, y) of the latest snapshot; false, leaving z alone, outside it or before any.
bool read_latest(uint16_t x, uint16_t y, uint32_t& z);
// Lets the instance deliver pending map callbacks.
void poll();

namespace testing {
void reset();
bool snapshot_requested();
void set_latest(uint32_t width, uint32_t height, std::vector<uint32_t> values);
}  // namespace testing
}  // namespace tessera::gfx::depth_peek
