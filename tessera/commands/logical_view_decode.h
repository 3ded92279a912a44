// The logical viewport and scissor that the XF viewport words and the BP scissor corners describe.
#pragma once

#include <cstdint>

#include "tessera/frame/render_pass.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gx::fifo {
// From `xfViewport` (scale x, y, z, offset x, y, z), inverting what GXSetViewport writes.
webgpu::Viewport logical_viewport_from_xf(const float (&xfViewport)[6]);

// From the stored words of BP 0x20 (top-left) and 0x21 (bottom-right), corners inclusive, 342 units offset.
gfx::ClipRect logical_scissor_from_bp(uint32_t topLeft, uint32_t bottomRight);
}  // namespace tessera::gx::fifo
