// The GPU conversions of EFB copies: the reduction of each GX copy format, and plain blits.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>

#include "tessera/frame/copy_requests.h"

namespace tessera::gfx::tex_copy_conv {
// The copy's uniform block in the staging uniform buffer: target coordinates map onto the source through
// `scale` and `offset`; `copyFilter` holds the vertical filter weights (64ths) of the previous, current and next
// row, its w enabling the filter; `flags` = (force opaque alpha, filter row step, top and bottom v limits).
struct UVTransform {
  float offset[2];
  float scale[2];
  float copyFilter[4];
  float flags[4];
};
static_assert(sizeof(UVTransform) == 48);

// Builds the layouts, samplers, the two blit pipelines and one pipeline per convertible copy format.
void initialize();
void shutdown();
// True when the copy format has a conversion pipeline.
bool needs_conversion(uint32_t format);
// Encodes the format's conversion pass; fatal for a format without a pipeline.
void run(WGPUCommandEncoder encoder, const ConvRequest& request);
// Encodes a blit into an RGBA8 or BGRA8 destination; fatal for any other destination format.
void blit(WGPUCommandEncoder encoder, const ConvRequest& request);
}  // namespace tessera::gfx::tex_copy_conv
